#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and checks what users get: the three
# programs in bin with their lower-case links, halvatree beside them, the man pages, the
# example texmf.cnf, and every installed command run with empty standard input printing
# its banner, the input prompt and its usage line, with exit status 0 (halvatree: its
# --help and --version).
# Usage: install_test.sh <cmake> <build dir> <source dir>
set -u
cmake=$1 build=$2 source=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
mkdir "$work/run" # an empty current directory: no texmf.cnf is found there
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install $build --prefix $prefix"
  exit 1
fi

# Runs one installed command in the empty directory, with a clean environment (plus
# the given settings) and empty standard input; checks its whole output and status.
expect_usage() { # command, expected output, env settings...
  local command=$1 expected=$2
  shift 2
  local status
  (cd "$work/run" && exec env -i PATH=/usr/bin:/bin "$@" "$command") </dev/null >"$work/out"
  status=$?
  printf '%s\n' "$expected" >"$work/expected"
  if ! cmp -s "$work/out" "$work/expected"; then
    fail "$command${*:+ (with $*)} printed:"
    sed 's/^/  | /' "$work/out"
    echo "  expected:"
    sed 's/^/  | /' "$work/expected"
  fi
  [ "$status" = 0 ] || fail "$command${*:+ (with $*)}: exit status $status, expected 0"
}

while read -r program ext usage; do
  lower=$(echo "$program" | tr '[:upper:]' '[:lower:]')
  bin=$prefix/bin
  if [ -f "$bin/$program" ] && [ -x "$bin/$program" ] && [ ! -L "$bin/$program" ]; then :; else
    fail "$bin/$program is not an installed executable file"
  fi
  if [ ! -L "$bin/$lower" ]; then
    fail "$bin/$lower is not a symbolic link"
  elif [ "$(readlink "$bin/$lower")" != "$program" ]; then
    fail "$bin/$lower points to $(readlink "$bin/$lower"), expected $program"
  fi
  page=$prefix/share/man/man1/$lower.1
  cmp -s "$page" "$source/docs/man/$lower.1" || fail "$page missing or not the page of docs/man"

  expected="This is $program, Version 1.1/Quorin 2.2
Input file [$ext]: $usage"
  expect_usage "$bin/$program" "$expected"
  expect_usage "$bin/$lower" "$expected"
  # The example configuration must be one the programs start with.
  expect_usage "$bin/$lower" "$expected" TEXMFCNF="$prefix/share/doc/halva"

  # --help and --version answer at once, before the banner, and read nothing: standard
  # input holds an answer that the input prompt would take.
  for word in --help --version; do
    out=$(cd "$work/run" && echo x | exec env -i PATH=/usr/bin:/bin "$bin/$lower" -x "$word" y)
    status=$?
    [ "$status" = 0 ] || fail "$lower -x $word: exit status $status, expected 0"
    case $word in
      --help) first=$usage want="Manual: man $lower (docs/man/$lower.1 in the sources)" ;;
      --version) first="$program, Version 1.1/Quorin 2.2" want="No licence has been granted yet" ;;
    esac
    [ "$(printf '%s\n' "$out" | head -n 1)" = "$first" ] || fail "$lower $word began with: $(printf '%s\n' "$out" | head -n 1)"
    case $out in *"$want"*) ;; *) fail "$lower $word does not say \"$want\"" ;; esac
    case $out in *"This is "* | *"Input file"*) fail "$lower $word went on to the banner or a prompt" ;; esac
  done
done <<'LIST'
Halvaret .tfm Usage:  Halvaret [<tfm> [<lo> [<hi> [<out>]]]]
Halvora .gf Usage:  Halvora [<gf> [<out>]]
Halvine .pk Usage:  Halvine [<pk> [<out>]]
LIST

# halvatree: an executable file in bin beside the programs it runs, its man page, and
# --help and --version on standard output with exit status 0; an installed run finds the
# installed programs (a font list that names no font is refused before any work).
tree_cmd=$prefix/bin/halvatree
if [ -f "$tree_cmd" ] && [ -x "$tree_cmd" ] && [ ! -L "$tree_cmd" ]; then :; else
  fail "$tree_cmd is not an installed executable file"
fi
cmp -s "$prefix/share/man/man1/halvatree.1" "$source/docs/man/halvatree.1" ||
  fail "share/man/man1/halvatree.1 missing or not the page of docs/man"
out=$(cd "$work/run" && exec env -i PATH=/usr/bin:/bin "$tree_cmd" --help </dev/null)
status=$?
[ "$status" = 0 ] || fail "halvatree --help: exit status $status, expected 0"
[ "$(printf '%s\n' "$out" | head -n 1)" = "Usage: halvatree --tree DIR [--mode MODE] [--dpi N] [-j N] [--fonts FILE] FONT..." ] ||
  fail "halvatree --help began with: $(printf '%s\n' "$out" | head -n 1)"
case $out in *"Manual: man halvatree (docs/man/halvatree.1 in the sources)"*) ;; *) fail "halvatree --help names no manual" ;; esac
out=$(cd "$work/run" && exec env -i PATH=/usr/bin:/bin "$tree_cmd" --version </dev/null)
case $out in "halvatree, Version 1.1 "*"No licence has been granted yet") ;; *) fail "halvatree --version printed: $out" ;; esac
# Moved with its prefix, halvatree still finds the programs beside it: a run that gets as
# far as them reports no missing program.
mv "$prefix" "$work/moved"
out=$(cd "$work/run" && exec env -i PATH=/usr/bin:/bin "$work/moved/bin/halvatree" --tree "$work/tree" \
  --mode nosuchmode cmr10 2>&1 </dev/null)
status=$?
case $out in *"cannot find"*) fail "the moved halvatree did not find its programs: $out" ;; esac
[ "$status" = 2 ] || fail "halvatree with an unknown mode: exit status $status, expected 2 ($out)"
mv "$work/moved" "$prefix"

cmp -s "$prefix/share/doc/halva/texmf.cnf" "$source/docs/texmf.cnf" ||
  fail "share/doc/halva/texmf.cnf missing or not docs/texmf.cnf"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s); install log:"
  cat "$work/install.log"
  exit 1
fi
echo "installed into a temporary prefix; 3 programs, 3 links, halvatree, 4 man pages and texmf.cnf checked"
