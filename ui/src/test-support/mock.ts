// A scripted substitute back end for tests: records every call and answers from handlers.
import { vi } from 'vitest';
import type { KelboMock } from '../frame/commands';

export interface MockCall {
  command: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export interface InstalledMock {
  calls: MockCall[];
  /** The calls of one command, arguments only. */
  argsOf(command: string): Record<string, unknown>[];
  /** Sends an event to every listener of it, the payload itself. */
  emit(event: string, payload?: unknown): void;
  listeners: Map<string, Set<(payload: unknown) => void>>;
}

/** A handler that throws rejects the call with what it threw; no handler rejects like the shell. */
export function installMock(handlers: Record<string, Handler> = {}): InstalledMock {
  const calls: MockCall[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const mock: KelboMock = {
    invoke: vi.fn(async (command: string, args: object) => {
      calls.push({ command, args: args as Record<string, unknown> });
      const handler = handlers[command];
      if (!handler) throw `Command ${command} not found`;
      return handler(args as Record<string, unknown>);
    }),
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    }),
  };
  window.__kelboMock = mock;
  return {
    calls,
    listeners,
    argsOf: (command) => calls.filter((call) => call.command === command).map((call) => call.args),
    emit: (event, payload) => listeners.get(event)?.forEach((handler) => handler(payload)),
  };
}

export function removeMock(): void {
  delete window.__kelboMock;
}
