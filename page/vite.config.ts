/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';

// The page is built into ../dist, which the host's build compiles into the executable.
// TUNORA_SERVICE_BASE_URL is the one page setting; the host's CMake passes it in.
// Every lazily loaded module of the page is script alone (the one stylesheet comes with the
// entry), so a dynamic import has nothing to preload beside it: the bundler's preload helper is
// replaced by a plain call of the import. The build fails if a second stylesheet ever appears.
const PRELOAD_HELPER = '\0vite/preload-helper.js';
const plainDynamicImports: Plugin = {
  name: 'tunora-plain-dynamic-imports',
  enforce: 'pre',
  apply: 'build',
  resolveId: (id) => (id === PRELOAD_HELPER ? id : null),
  load: (id) => (id === PRELOAD_HELPER ? 'export const __vitePreload = (load) => load();' : null),
  generateBundle(_, bundle) {
    const sheets = Object.keys(bundle).filter((name) => name.endsWith('.css'));
    if (sheets.length > 1) this.error(`lazily loaded stylesheets need the preload helper: ${sheets.join(', ')}`);
  },
};

export default defineConfig({
  root: __dirname,
  plugins: [plainDynamicImports],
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
