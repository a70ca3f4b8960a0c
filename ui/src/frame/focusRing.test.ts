import { fireEvent } from '@testing-library/react';
import { focusRingAttribute, followKeyboardFocus } from './focusRing';

let stop: () => void;

beforeEach(() => {
  document.body.innerHTML = '<button id="first">first</button><button id="second">second</button>';
  stop = followKeyboardFocus();
});

afterEach(() => {
  stop();
  document.body.innerHTML = '';
});

const button = (id: string) => document.getElementById(id)!;
const marked = (id: string) => button(id).hasAttribute(focusRingAttribute);

it.each([
  ['a key', () => fireEvent.keyDown(document.body, { key: 'ArrowDown' }), true],
  ['Ctrl+Z', () => fireEvent.keyDown(document.body, { key: 'z', ctrlKey: true }), true],
  ['a modifier alone', () => fireEvent.keyDown(document.body, { key: 'Control', ctrlKey: true }), false],
  ['a key, then a press of the pointer', () => (fireEvent.keyDown(document.body, { key: 'Enter' }), fireEvent.pointerDown(document.body)), false],
  ['nothing yet', () => undefined, false],
])('focus the page moves after %s is marked: %s', (_, before, ring) => {
  before();
  button('first').focus();
  expect(marked('first')).toBe(ring);
});

it('the mark goes with the focus, and a key after the pointer brings it back for the next focus', () => {
  fireEvent.keyDown(document.body, { key: 'ArrowDown' });
  button('first').focus();
  button('second').focus();
  expect([marked('first'), marked('second')]).toEqual([false, true]);
  fireEvent.pointerDown(button('first'));
  button('first').focus();
  expect([marked('first'), marked('second')]).toEqual([false, false]);
  fireEvent.keyDown(button('first'), { key: 'Tab' });
  button('second').focus();
  expect(marked('second')).toBe(true);
});

it('stops following once stopped', () => {
  stop();
  fireEvent.keyDown(document.body, { key: 'ArrowDown' });
  button('first').focus();
  expect(marked('first')).toBe(false);
});
