// The page's import graph: no module reaches itself again (type imports included), every dynamic
// import goes through the lazy-module helper, and the bridge client modules load only on first
// use, through dynamic imports of the host adapter.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, it } from 'vitest';

const srcDir = dirname(fileURLToPath(import.meta.url));

interface Edge { to: string; dynamic: boolean; typeOnly: boolean }

function modules(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return modules(path);
    return /\.tsx?$/.test(name) ? [path] : [];
  });
}

/** Relative imports of each module (static, re-exports and dynamic), as paths under src/. */
function importGraph(): Map<string, Edge[]> {
  const graph = new Map<string, Edge[]>();
  const pattern = /\b(import|export)(\s+type)?\s[^'";]*?from\s+['"](\.[^'"]+)['"]|\bimport\(\s*['"](\.[^'"]+)['"]\s*\)/g;
  for (const file of modules(srcDir)) {
    const edges: Edge[] = [];
    for (const m of readFileSync(file, 'utf8').matchAll(pattern)) {
      const base = resolve(dirname(file), m[3] ?? m[4]);
      const target = [base, `${base}.ts`, `${base}.tsx`].find((p) => existsSync(p) && statSync(p).isFile());
      if (!target) throw new Error(`${relative(srcDir, file)}: cannot resolve ${m[3] ?? m[4]}`);
      edges.push({ to: relative(srcDir, target), dynamic: m[4] !== undefined, typeOnly: m[2] !== undefined });
    }
    graph.set(relative(srcDir, file), edges);
  }
  return graph;
}

it('has no import cycles', () => {
  const graph = importGraph();
  const cycles: string[] = [];
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const visit = (file: string) => {
    state.set(file, 'open');
    path.push(file);
    for (const { to } of graph.get(file) ?? []) {
      if (state.get(to) === 'open') cycles.push([...path.slice(path.indexOf(to)), to].join(' -> '));
      else if (!state.has(to)) visit(to);
    }
    path.pop();
    state.set(file, 'done');
  };
  for (const file of graph.keys()) if (!state.has(file)) visit(file);
  expect(cycles).toEqual([]);
});

/** The names of the calls whose parentheses enclose `at` in `text`, innermost first. */
function enclosingCalls(text: string, at: number): string[] {
  const calls: string[] = [];
  let depth = 0;
  for (let i = at - 1; i >= 0; i--) {
    if (text[i] === ')') depth++;
    else if (text[i] === '(' && depth > 0) depth--;
    else if (text[i] === '(') calls.push(/([\w$.]*)\s*$/.exec(text.slice(0, i))![1]);
  }
  return calls;
}

it('loads every module it loads later through lazyModule', () => {
  const found: string[] = [];
  const outside: string[] = [];
  for (const file of modules(srcDir)) {
    if (file.includes('.test.')) continue;
    const text = readFileSync(file, 'utf8');
    for (const m of text.matchAll(/(?<!typeof\s+)\bimport\(\s*['"]([^'"]+)['"]/g)) {
      const name = `${relative(srcDir, file)}: ${m[1]}`;
      found.push(name);
      if (!enclosingCalls(text, m.index).includes('lazyModule')) outside.push(name);
    }
  }
  expect(found).toEqual(expect.arrayContaining(['app.tsx: ./later', 'host.ts: ./bridge/core', 'host.ts: ./bridge/window']));
  expect(outside).toEqual([]);
});

it('loads the bridge modules only on first use, from the host adapter', () => {
  const eager: string[] = [];
  for (const [file, edges] of importGraph()) {
    if (file.startsWith('bridge/') || file.includes('.test.')) continue;
    for (const edge of edges) {
      if (edge.to.startsWith('bridge/') && !edge.typeOnly && !(edge.dynamic && file === 'host.ts')) eager.push(`${file} -> ${edge.to}`);
    }
  }
  expect(eager).toEqual([]);
});

it('keeps what the first frame does not need out of the entry script', () => {
  const graph = importGraph();
  const entry = new Set<string>();
  const visit = (file: string) => {
    if (entry.has(file)) return;
    entry.add(file);
    for (const edge of graph.get(file) ?? []) if (!edge.dynamic && !edge.typeOnly) visit(edge.to);
  };
  visit('main.tsx');
  // Loaded later: the side panels and station form, the engagement features and their views, the
  // media session, update prompt and screen keys (later.ts), the dialogs' focus handling, the
  // stream status readers and the bridge clients.
  const lazy = /^(panels|engagement|bridge)\/|^(later|media-session|update-prompt|update|keys|focus-trap)\.ts$|^metadata\/poll\.ts$/;
  expect([...entry].filter((file) => lazy.test(file))).toEqual([]);
  expect(entry.has('card/card.tsx')).toBe(true);
});
