// The page's own check of a name typed for a file, so that the problem shows before any call.
// The back end applies the same rules with the same sentences.

/** Characters no file name may hold. */
export const forbiddenNameChars = ['\\', '/', ':', '*', '?', '"', '<', '>', '|'];

/** Names Windows keeps for devices; files stay usable on the school's Windows computers. */
export const reservedNames = [
  'CON',
  'PRN',
  'AUX',
  'NUL',
  ...Array.from({ length: 9 }, (_, i) => `COM${i + 1}`),
  ...Array.from({ length: 9 }, (_, i) => `LPT${i + 1}`),
];

export const maxNameBytes = 200;

function isControl(character: string): boolean {
  const code = character.codePointAt(0) ?? 0;
  return code <= 0x1f || (code >= 0x7f && code <= 0x9f);
}

/** Embeddings, overrides and isolates: they reorder what follows, so "Report\u202Excod.exe" shows as "Reportexe.docx". */
function isDirectionMark(character: string): boolean {
  const code = character.codePointAt(0) ?? 0;
  return (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

/** The sentence of the first problem of a wanted name, or null when it will do. */
export function nameProblem(wanted: string): string | null {
  const name = wanted.trim();
  if (name === '') return 'Type a name first.';
  if (new TextEncoder().encode(name).length > maxNameBytes)
    return 'That name is too long. Keep it under 200 characters.';
  for (const character of name) {
    if (forbiddenNameChars.includes(character) || isControl(character))
      return `Names cannot contain ${character}. Try a space or a hyphen instead.`;
  }
  if ([...name].some(isDirectionMark))
    return 'Names cannot contain hidden marks that change the direction of the text. Type the name again without them.';
  // A name that starts with a period hides the file from Find and from file managers.
  if (name.endsWith('.') || name.startsWith('.') || name !== wanted)
    return 'Names cannot start or end with a space or a period. Remove it and try again.';
  const beforeDot = name.split('.')[0].toUpperCase();
  if (reservedNames.includes(beforeDot)) return `${name} is a name some computers reserve. Pick another.`;
  return null;
}

/**
 * The stem a typed name stands for. The field holds the stem and the file keeps its extension, so
 * a name typed whole, ending with the file's own extension in any capitals ("final.XLSX" for a
 * ".xlsx" file), is that name without it rather than a name with the extension twice.
 */
export function typedStem(typed: string, extension: string): string {
  const name = typed.trim();
  // No extension, or the bare period of a name that ends in one: nothing to take off.
  if (extension.length < 2 || name.length < extension.length) return name;
  const tail = name.slice(name.length - extension.length);
  return tail.toLowerCase() === extension.toLowerCase() ? name.slice(0, name.length - extension.length) : name;
}

/** "Report (2).docx": the name a taken one becomes. */
export function freeNameText(stem: string, extension: string, number = 2): string {
  return `${stem} (${number})${extension}`;
}
