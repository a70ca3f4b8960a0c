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
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
