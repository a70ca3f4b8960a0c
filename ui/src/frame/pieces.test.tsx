import { fireEvent, render, screen } from '@testing-library/react';
import { BrandMark } from './BrandMark';
import { KindTile, kindTileLabel } from './KindTile';
import { Notice } from './Notice';

describe('KindTile', () => {
  it.each([
    ['powerpoint', 'pptx', 'pptx', false],
    ['other', 'lnk', 'program', true],
    ['other', '.markdown', 'mark', false],
    ['images', 'jpeg', 'jpeg', false],
  ])('%s %s', (kind, extension, label, program) => {
    const { container } = render(<KindTile kind={kind} extension={extension} />);
    const shown = container.querySelector('.kind-label');
    expect(shown).toHaveTextContent(label);
    expect(shown!.classList.contains('is-program')).toBe(program);
    expect(container.firstElementChild).toHaveAttribute('aria-hidden', 'true');
  });

  it.each([
    ['', true, 'program'],
    ['x86_64', true, 'program'],
    ['', false, ''],
    ['x86_64', false, 'x86_'],
    ['sh', false, 'program'],
  ])('labels %j with the program fact %s as %j', (extension, program, label) => {
    expect(kindTileLabel(extension, program)).toBe(label);
  });

  it('marks a program without an extension by the program fact', () => {
    const { container } = render(<KindTile kind="other" extension="" program />);
    const shown = container.querySelector('.kind-label');
    expect(shown).toHaveTextContent('program');
    expect(shown!.classList.contains('is-program')).toBe(true);
  });

  it('shows only the icon without an extension', () => {
    const { container } = render(<KindTile kind="other" extension="" />);
    expect(container.querySelector('.kind-label')).toBeNull();
    expect(container.querySelector('svg')).not.toBeNull();
  });
});

it('two brand marks on one page never share mask or clip ids', () => {
  const { container } = render(
    <>
      <BrandMark />
      <BrandMark size={44} />
    </>,
  );
  const ids = [...container.querySelectorAll('[id]')].map((element) => element.id);
  expect(ids).toHaveLength(4);
  expect(new Set(ids).size).toBe(4);
  ids.forEach((id) => expect(id).toMatch(/^[A-Za-z0-9_-]+-(inner|mask)$/));
  const [first, second] = container.querySelectorAll('svg');
  expect(first.getAttribute('height')).toBe('24');
  expect(Number(second.getAttribute('width'))).toBeCloseTo((44 * 228) / 255);
});

describe('Notice', () => {
  it('is an alert with Try again', () => {
    const retry = vi.fn();
    render(<Notice text="Kelbo could not start." onRetry={retry} testId="app-load-failed" />);
    expect(screen.getByRole('alert')).toHaveTextContent('Kelbo could not start.');
    fireEvent.click(screen.getByTestId('app-load-failed-retry'));
    expect(retry).toHaveBeenCalledOnce();
  });

  it('is a status when quiet', () => {
    render(<Notice text="x" onRetry={() => {}} testId="search-failed" quiet />);
    expect(screen.getByTestId('search-failed')).toHaveAttribute('role', 'status');
  });
});
