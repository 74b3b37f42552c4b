#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages from an already built tree into a temporary folder, the way
# a packager would (cpack -G DEB), and checks what a distribution checks: control fields,
# the exact file list, stripped executables and lintian's verdict.
# Usage: check_debs.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack=$1
build_dir=$2
version=$3
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$cpack" -G DEB -B "$work" --config "$build_dir/CPackConfig.cmake" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}

# Package, its application id, its program.
check_package() {
  local package=$1 app_id=$2 extra_files=${3:-}
  local deb="$work/${package}_${version}_${arch}.deb"
  [ -f "$deb" ] || { fail "$deb was not built"; return; }

  local field
  for field in "Package:$package" "Version:$version" "Architecture:$arch" "Section:sound"; do
    local name=${field%%:*} want=${field#*:}
    [ "$(dpkg-deb -f "$deb" "$name")" = "$want" ] || fail "$package: $name is '$(dpkg-deb -f "$deb" "$name")', not '$want'"
  done
  [[ "$(dpkg-deb -f "$deb" Maintainer)" =~ ^.+\ \<.+@.+\>$ ]] || fail "$package: no maintainer address"
  [ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "$package: no description"

  # libmpv is opened at run time and must be named; the rest come from dpkg-shlibdeps.
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  local library
  for library in libmpv2 libcurl4 libc6 libstdc++6 libglib2.0-0 libx11-6 \
    libcairo2 libpango-1.0-0 libgdk-pixbuf-2.0-0; do
    [[ ", $depends," == *", $library"[\ ,]* ]] || fail "$package: Depends lacks $library ($depends)"
  done
  # What builds and tests the project is no business of the installed program.
  for library in libgtest libgmock libbenchmark xvfb xdotool dbus-x11 appstream lintian; do
    [[ "$depends" != *"$library"* ]] || fail "$package: Depends names the test tool $library"
  done

  local expected actual
  expected=$(printf '%s\n' \
    "./usr/bin/$package" \
    "./usr/share/applications/$app_id.desktop" \
    "./usr/share/doc/$package/changelog.gz" \
    "./usr/share/doc/$package/copyright" \
    "./usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
    "./usr/share/locale/cs/LC_MESSAGES/$package.mo" \
    "./usr/share/locale/en/LC_MESSAGES/$package.mo" \
    "./usr/share/man/man1/$package.1.gz" \
    "./usr/share/metainfo/$app_id.metainfo.xml" $extra_files | sort)
  actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
  [ "$expected" = "$actual" ] || fail "$package: files differ from the expected list:
$(diff <(echo "$expected") <(echo "$actual") || true)"

  local unpacked="$work/unpacked-$package"
  dpkg-deb -x "$deb" "$unpacked"
  if readelf -S "$unpacked/usr/bin/$package" | grep -qE '\.debug_info|\.symtab'; then
    fail "$package: /usr/bin/$package is not stripped"
  fi
  # The man page is readable and the program inside answers for itself.
  LC_ALL=C.UTF-8 man --warnings -l "$unpacked/usr/share/man/man1/$package.1.gz" 2>&1 >/dev/null | grep . &&
    fail "$package: the man page has formatting problems"
  [ "$("$unpacked/usr/bin/$package" --version)" = "$package $version" ] ||
    fail "$package: the packaged program does not report version $version"
}

# Pelio Menu also ships its status image as themed icons (playing, paused, failed) in
# eight sizes and as SVG.
status_icons=""
for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256 scalable; do
  extension=png
  [ "$size" = scalable ] && extension=svg
  for state in "" -paused -failed; do
    status_icons+=" ./usr/share/icons/hicolor/$size/apps/cz.pelio.PelioMenu-status$state.$extension"
  done
done
check_package pelio-menu cz.pelio.PelioMenu "$status_icons"
check_package kestrum-stations cz.pelio.KestrumStations

if command -v lintian >/dev/null; then
  # Errors and warnings fail; informational tags (hardening hints) do not.
  report=$(lintian --allow-root "$work"/*.deb 2>&1 || true)
  if grep -E '^[EW]: ' <<<"$report"; then fail "lintian reports errors or warnings"; fi
else
  echo "lintian is not installed; its check was skipped" >&2
fi

[ "$failures" -eq 0 ] || exit 1
echo "packages checked: $(cd "$work" && ls ./*.deb | tr '\n' ' ')"
