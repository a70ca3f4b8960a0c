import { isProgram, monthFolderName, nameExtension, nameStem, trailText, whereText } from './places';

describe('whereText', () => {
  const roots = ['/home/t/Desktop', '/home/t/Documents', '/home/t/Downloads', '/home/t/Documents/Lessons/Extra'];
  it.each([
    ['a root itself', '/home/t/Downloads', 'in Downloads'],
    ['School Files under Documents', '/home/t/Documents/School Files/Word/2026-10', 'in School Files > Word > October 2026'],
    ['a folder in Documents', '/home/t/Documents/Lessons/Science', 'in Documents > Lessons > Science'],
    ['School Files elsewhere keeps its root', '/home/t/Desktop/School Files', 'in Desktop > School Files'],
    ['outside every root', '/media/usb/Stuff/2026-03', 'in media > usb > Stuff > March 2026'],
    ['a Windows path outside every root', 'D:\\Stuff\\2026-03', 'in D: > Stuff > March 2026'],
    ['a relative sample path', 'School Files/PDF/2026-10', 'in School Files > PDF > October 2026'],
    ['empty', '', 'in this computer'],
    ['the file system root', '/', 'in this computer'],
    ['other letter case is outside', '/home/t/downloads/x', 'in home > t > downloads > x'],
    ['a name that only begins like a root', '/home/t/Downloads2/x', 'in home > t > Downloads2 > x'],
    ['the earlier root wins', '/home/t/Documents/Lessons/Extra/Week 1', 'in Documents > Lessons > Extra > Week 1'],
  ])('%s', (_, path, expected) => {
    expect(whereText(path, roots)).toBe(expected);
  });

  it('takes a root written with a trailing slash and an added folder by its last name', () => {
    expect(whereText('/srv/share/Term 2/notes', ['/srv/share/'])).toBe('in share > Term 2 > notes');
    expect(whereText('/srv/share/Term 2', ['/srv/share'])).toBe('in share > Term 2');
  });
});

describe('monthFolderName', () => {
  it.each([
    ['2026-10', 'October 2026'],
    ['2026-01', 'January 2026'],
    ['2026-12', 'December 2026'],
    ['2026-00', '2026-00'],
    ['2026-13', '2026-13'],
    ['2026-1', '2026-1'],
    ['2026-10-05', '2026-10-05'],
    ['Report 2026-10', 'Report 2026-10'],
  ])('%s', (name, expected) => {
    expect(monthFolderName(name)).toBe(expected);
  });

  it('trailText writes each month folder of a trail by name', () => {
    expect(trailText('School Files > PDF > 2025-06')).toBe('School Files > PDF > June 2025');
  });
});

describe('names', () => {
  it.each([
    ['Grade 7 Quiz 2.docx', 'Grade 7 Quiz 2', '.docx'],
    ['report.final.pdf', 'report.final', '.pdf'],
    ['.profile', '.profile', ''],
    ['README', 'README', ''],
    ['notes.', 'notes', '.'],
  ])('%s', (name, stem, extension) => {
    expect(nameStem(name)).toBe(stem);
    expect(nameExtension(name)).toBe(extension);
  });

  it.each([
    ['.EXE', true],
    ['Lnk', true],
    ['url', true],
    ['desktop', true],
    ['.sh', true],
    ['AppImage', true],
    ['run', true],
    ['exe.txt', false],
    ['shx', false],
    ['', false],
    [undefined, false],
    [null, false],
  ])('isProgram(%s)', (extension, expected) => {
    expect(isProgram(extension)).toBe(expected);
  });
});
