#!/usr/bin/env bash
# Only the host layer (the files of lib/fontsup/host/, and lib/fontsup/proc/host_process.cpp
# for the command that drives other programs) touches the operating system: files, directories,
# the environment, signals and the process. Fails when any other file under
# lib/ or programs/ includes a header that gives such access, and names the file and line.
# Usage: system_includes.sh <source root>
set -u
root=$1
cd "$root" || { echo "FAIL: no source root $root"; exit 1; }

# The POSIX headers for files, directories, patterns, signals, terminals and processes, and
# the C and C++ headers for files, standard streams, signals and the environment.
headers='unistd\.h|fcntl\.h|sys/[^>"]*|dirent\.h|fnmatch\.h|glob\.h|ftw\.h|libgen\.h|pwd\.h|grp\.h|spawn\.h|termios\.h|poll\.h|signal\.h|csignal|stdlib\.h|cstdlib|stdio\.h|cstdio|filesystem|fstream|iostream'
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($headers)[>\"]"

files=$(find lib programs -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) \
          ! -path 'lib/fontsup/host/*' ! -path lib/fontsup/proc/host_process.cpp | sort)
[ -n "$files" ] || { echo "FAIL: no sources under lib/ and programs/"; exit 1; }
found=$(grep -nHE "$pattern" $files)
if [ -n "$found" ]; then
  echo "FAIL: only lib/fontsup/host/ and lib/fontsup/proc/host_process.cpp may include these system headers:"
  echo "$found"
  exit 1
fi
# The check must see the host's own includes, or the pattern has stopped matching anything.
for host in lib/fontsup/host/host_run.cpp lib/fontsup/host/host_files.cpp lib/fontsup/proc/host_process.cpp; do
  grep -qE "$pattern" "$host" || { echo "FAIL: the pattern finds nothing in $host"; exit 1; }
done
echo "$(echo "$files" | wc -l) sources outside the host include no system header for files or the process"
