/// <reference types="vitest/config" />
import { defineConfig } from 'vite';

// One script, one stylesheet, index.html and the font files: the program embeds exactly these.
export default defineConfig({
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['src/test-setup.ts'],
    // Dates are local: one fixed zone with daylight saving (last Sundays of March and October).
    env: { TZ: 'Europe/Berlin' },
    // Rendering the whole page in jsdom can take seconds on a busy machine: the limits are a safety
    // net that a machine at a load of sixty does not reach, never a measure.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    // Each test file runs in a child process of its own, ended once the file is done; on a loaded
    // machine ending one can take far longer than the default ten seconds, and a child that is slow
    // to end failed a run whose tests had all passed. The same limit holds for the runner's close.
    teardownTimeout: 120_000,
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
