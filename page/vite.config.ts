/// <reference types="vitest/config" />
import { defineConfig } from 'vite';

// The page is built into ../dist, which the host's build compiles into the executable.
// TUNORA_SERVICE_BASE_URL is the one page setting; the host's CMake passes it in.
export default defineConfig({
  root: __dirname,
  base: '/',
  define: {
    __SERVICE_BASE_URL__: JSON.stringify(process.env.TUNORA_SERVICE_BASE_URL ?? 'https://api.tunora.app'),
  },
  build: {
    outDir: process.env.TUNORA_DIST_DIR ?? '../dist',
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: false,
    // Terser packs the entry script tighter than the default minifier (the page's start-up reads
    // and compiles less); only safe transforms.
    minify: 'terser',
    terserOptions: { ecma: 2020, module: true, toplevel: true, compress: { ecma: 2020, passes: 3 }, format: { comments: false } },
    reportCompressedSize: false,
  },
  server: { port: 5175, strictPort: true },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
  },
});
