// The change journal as Activity lists it, read by the toasts and Undo, which go on without it.
import { api, sendLog } from '../frame/commands';
import { errorText, failureText } from '../frame/errors';
import type { Op } from '../frame/types';

/** The journal, newest first; empty, with a warning that says `why` it was read, when it cannot be read. */
export async function readJournal(why: string): Promise<Op[]> {
  try {
    return await api.activity();
  } catch (failure) {
    console.warn(`Kelbo: could not read Activity ${why}`, failureText(failure));
    sendLog('warn', errorText(failure));
    return [];
  }
}
