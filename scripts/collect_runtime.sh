#!/usr/bin/env bash
# Gathers what the one-file archive carries into a staging folder and prints the packer's
# arguments for it: the module first, then every shared library the module, TDLib and Tcl/Tk
# load (found with ldd; the C library's own family stays with the system), each given the
# run path $ORIGIN so it finds its neighbours, then the Tcl and Tk script folders.
#   collect_runtime.sh STAGING MODULE TCL_SCRIPTS TK_SCRIPTS LIBRARY...
set -euo pipefail
staging="$1" module="$2" tcl_scripts="$3" tk_scripts="$4"
shift 4

rm -rf "$staging"
mkdir -p "$staging"
module_name="$(basename "$module")"
cp "$module" "$staging/$module_name"

# The loader and the C library must match the system's; everything else travels along.
system_only='^(linux-vdso|ld-linux|libc|libm|libdl|libpthread|librt|libresolv|libutil|libmvec|libanl|libnss_.*)\.so'

declare -A seen=()
copy_library() {
  local name="$1" path="$2"
  [[ -n ${seen[$name]:-} ]] && return
  seen[$name]=1
  cp -L "$path" "$staging/$name"
}
for object in "$module" "$@"; do
  if [[ $object != "$module" ]]; then
    copy_library "$(basename "$object")" "$object"
    # Programs ask for the library by its soname.
    soname="$(patchelf --print-soname "$object" 2>/dev/null || true)"
    [[ -n $soname && ! -e $staging/$soname ]] && cp -L "$object" "$staging/$soname" && seen[$soname]=1
  fi
  while read -r name _ path _; do
    [[ $name =~ $system_only ]] && continue
    [[ -n $path && -f $path ]] || continue
    copy_library "$name" "$path"
  done < <(ldd "$object" | grep '=>')
done

for f in "$staging"/*; do
  chmod u+w "$f"
  patchelf --set-rpath '$ORIGIN' "$f"
done

echo "$module_name=$staging/$module_name"
for f in "$staging"/*; do
  [[ $(basename "$f") == "$module_name" ]] || echo "$(basename "$f")=$f"
done
echo "--tree"
echo "tcl8.6=$tcl_scripts"
echo "--tree"
echo "tk8.6=$tk_scripts"
