// The lint rules of the interface, the scripts, the benchmarks and the end-to-end pages, in ESLint's flat form,
// run by scripts/lint.mjs beside the import boundaries (scripts/importBoundaries.mjs).
//
// TypeScript is read by the typescript-eslint parser with the project's types (tsconfig.json). Of the rules that
// need types, the set is those about promises (one nobody awaits or catches, one where a plain value is expected,
// an await of something that is not one) and a for-in or a delete on an array. Building the types is most of the
// lint's time; the rest of the typed set finds here only what is meant: the `any` family and needless assertions
// restate what the compiler allows, fakes throw the bare sentences the host's bridge rejects with, tests run
// compiled page scripts with `new Function`, and `String(value)` on an unknown value is guarded where it matters.

import js from '@eslint/js';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

export const IGNORES = [
  'dist/**',
  'node_modules/**',
  'build/**',
  'build-*/**',
  'host/**',
  // Third-party files shipped as they are.
  'resources/corpus/vendor/**',
  // Generated: edit their sources.
  'resources/sidecar/dist/**',
  'src/ipc/commands.generated.ts',
  'src/corpus/gate/snippetSchema.generated.js',
  'src/services/canvas/agent/agentText.generated.ts',
];

/** Files outside tsconfig.json: read without types. */
const UNTYPED = ['**/*.{js,mjs,cjs}', 'bench/**'];

export default tseslint.config(
  { ignores: IGNORES },
  { linterOptions: { reportUnusedDisableDirectives: 'error' } },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      // Scripts run in Node and hand functions to pages (Playwright, WebDriver), so both sets are known.
      globals: { ...globals.browser, ...globals.node },
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      // `let { a, b } = ...` with only one of them reassigned stays one statement.
      'prefer-const': ['error', { destructuring: 'all' }],
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      '@typescript-eslint/await-thenable': 'error',
      '@typescript-eslint/no-array-delete': 'error',
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-for-in-array': 'error',
      // React drops what a handler returns, so an async handler is a handler whose fault surfaces the same way.
      '@typescript-eslint/no-misused-promises': ['error', { checksVoidReturn: { attributes: false } }],
      // A leading underscore marks a name kept on purpose: a field left out of a copy, a parameter a caller passes.
      '@typescript-eslint/no-unused-vars': [
        'error',
        {
          argsIgnorePattern: '^_',
          varsIgnorePattern: '^_',
          destructuredArrayIgnorePattern: '^_',
          ignoreRestSiblings: true,
        },
      ],
    },
  },
  { files: UNTYPED, ...tseslint.configs.disableTypeChecked },
  // Tests spoil records on purpose, through whatever shape the fault needs.
  { files: ['**/*.test.{ts,tsx}'], rules: { '@typescript-eslint/no-explicit-any': 'off' } },
);
