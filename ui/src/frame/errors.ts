// The one place that turns a failed call into the sentence the user sees.
import type { CommandError, ErrorCode } from './types';

export const fallbackErrorText = 'Something went wrong. Nothing was changed.';

/** The page's own sentence for each error code, used when the back end's message is unfit. */
export const errorTexts: Record<ErrorCode, string> = {
  notFound: 'That file is no longer where it was. Try searching for it.',
  permissionDenied: 'Your computer did not allow that. Close the file in other programs, then try again.',
  alreadyExists: 'Something with that name is already there. Try another name.',
  invalidPath: "Kelbo cannot use that file's location. Move it into one of your folders first.",
  invalidName: 'That name will not work. Try another.',
  outsideRoots: 'Kelbo only changes files in the folders it looks in. Check Settings.',
  io: 'Your computer could not finish that. Try again in a moment.',
  db: 'Kelbo could not read its list right now. Try again in a moment.',
  validation: 'That cannot be done right now. Nothing was changed.',
  network: 'Kelbo could not reach the internet to update. It will try again later.',
  unsupported: 'Kelbo cannot do that with this file.',
  inUse: 'That file is open in another program. Close it there, then try again.',
  notInRecycleBin: 'That file is not in the Trash any more. Open the Trash to check.',
  noRecycleBin:
    'Files on a flash drive or a network folder cannot go to the Trash. Delete it in your file manager if you are sure.',
  updateSignature: "The update did not pass Kelbo's safety check, so it was not installed.",
  updateInstall: 'The update could not be installed. Try again later.',
  updateInstalled: 'Kelbo is up to date: the new version is already installed. Restart Kelbo to start using it.',
  updateRefused: 'This update cannot be installed on this computer. Kelbo stays as it is.',
};

/** Marks of a message that is not a sentence for the user: a system error text, a formatted
 *  debug value, a failed assertion. Case-sensitive; word boundaries are ASCII word characters. */
export const technicalMessagePattern =
  /os error|Error during|[{}`]|::|panicked|unwrap|(?<!\w)Err\(|(?<!\w)Error(?!\w)\s*:/;

export function isCommandError(value: unknown): value is CommandError {
  return typeof value === 'object' && value !== null && 'code' in value && 'message' in value;
}

export function isCleanMessage(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '' && !technicalMessagePattern.test(value);
}

export function cleanOr(message: unknown, fallback: string): string {
  return isCleanMessage(message) ? message : fallback;
}

/** The sentence to show for any rejected call. Never fails, never empty. */
export function errorText(failure: unknown): string {
  if (!isCommandError(failure)) return fallbackErrorText;
  if (isCleanMessage(failure.message)) return failure.message;
  const code = failure.code;
  if (typeof code === 'string' && Object.hasOwn(errorTexts, code)) return errorTexts[code as ErrorCode];
  return fallbackErrorText;
}

/** A failure as a line of text for the console and the log, never "[object Object]": an error
 *  reply's message and code, an Error's message, a text as it is. */
export function failureText(failure: unknown): string {
  if (isCommandError(failure)) {
    const message = String(failure.message).trim();
    return message === '' ? String(failure.code) : `${message} (${String(failure.code)})`;
  }
  if (failure instanceof Error) return failure.message || failure.name;
  if (typeof failure === 'string') return failure;
  try {
    return JSON.stringify(failure) ?? String(failure);
  } catch {
    return String(failure);
  }
}
