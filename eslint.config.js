// The lint rules of the interface and the scripts, in ESLint's flat form. scripts/lint.mjs applies them with
// the ESLint linter the project already ships (eslint-linter-browserify) to each module after TypeScript has
// removed its types, and maps every finding back to the line of the source; the import boundaries
// (scripts/importBoundaries.mjs) are checked beside them. Rules that read types, or that only hold on the source
// as written (type-only names, declarations TypeScript rewrites), are not in the set.

export const IGNORES = [
  'dist/**',
  'node_modules/**',
  'build/**',
  'build-*/**',
  'host/**',
  // Third-party files shipped as they are.
  'resources/corpus/vendor/**',
  'src/ipc/commands.generated.ts',
];

// The source names rules of the React hooks plugin in its disable comments; the plugin is not installed here, so
// its rules are known names that check nothing.
const noCheck = { create: () => ({}) };
const reactHooksNames = { rules: { 'exhaustive-deps': noCheck, 'rules-of-hooks': noCheck } };

export default [
  { ignores: IGNORES },
  {
    files: ['**/*.{js,mjs,cjs,ts,tsx,mts}'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      parserOptions: { ecmaFeatures: { jsx: true } },
    },
    plugins: { 'react-hooks': reactHooksNames },
    linterOptions: { reportUnusedDisableDirectives: 'off' },
    rules: {
      'constructor-super': 'error',
      'for-direction': 'error',
      'getter-return': 'error',
      'no-async-promise-executor': 'error',
      'no-case-declarations': 'error',
      'no-compare-neg-zero': 'error',
      'no-cond-assign': 'error',
      'no-constant-binary-expression': 'error',
      'no-debugger': 'error',
      'no-delete-var': 'error',
      'no-dupe-else-if': 'error',
      'no-dupe-keys': 'error',
      'no-duplicate-case': 'error',
      'no-empty-character-class': 'error',
      'no-empty-pattern': 'error',
      'no-ex-assign': 'error',
      'no-fallthrough': 'error',
      'no-func-assign': 'error',
      'no-global-assign': 'error',
      'no-import-assign': 'error',
      'no-invalid-regexp': 'error',
      'no-loss-of-precision': 'error',
      'no-misleading-character-class': 'error',
      'no-new-native-nonconstructor': 'error',
      'no-nonoctal-decimal-escape': 'error',
      'no-obj-calls': 'error',
      'no-octal': 'error',
      'no-self-assign': 'error',
      'no-setter-return': 'error',
      'no-shadow-restricted-names': 'error',
      'no-sparse-arrays': 'error',
      'no-this-before-super': 'error',
      'no-unreachable': 'error',
      'no-unsafe-finally': 'error',
      'no-unsafe-negation': 'error',
      'no-unused-labels': 'error',
      'no-useless-backreference': 'error',
      'no-useless-catch': 'error',
      'no-with': 'error',
      'require-yield': 'error',
      'use-isnan': 'error',
      'valid-typeof': 'error',
    },
  },
];
