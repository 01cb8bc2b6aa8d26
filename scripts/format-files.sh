# The files scripts/format.sh rewrites and scripts/lint.sh checks, NUL-separated: what git keeps (tracked, or
# new and not ignored) minus third-party and generated files.
cpp_files() {
  git ls-files -z --cached --others --exclude-standard -- 'host/*.cpp' 'host/*.hpp' 'host/*.h' \
    'e2e/*.c' | sort -zu
}
web_files() {
  git ls-files -z --cached --others --exclude-standard -- '*.ts' '*.tsx' '*.mts' '*.js' '*.mjs' '*.cjs' \
    ':!:resources/corpus/vendor/*' ':!:host/*' ':!:src/ipc/commands.generated.ts' \
    ':!:src/corpus/gate/snippetSchema.generated.js' ':!:src/siteAssets/fontCatalogue.ts' | sort -zu
}
