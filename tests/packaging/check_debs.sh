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

# Package, its application id, the files it has beyond the common ones.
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
  [[ "$(dpkg-deb -f "$deb" Homepage)" =~ ^https:// ]] || fail "$package: no Homepage field"

  # libmpv is opened at run time and must be named; the rest come from dpkg-shlibdeps.
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  local library
  for library in libmpv2 libcurl4 libc6 libstdc++6 libglib2.0-0 libx11-6 \
    libcairo2 libpango-1.0-0 libgdk-pixbuf-2.0-0 hicolor-icon-theme; do
    [[ ", $depends," == *", $library"[\ ,]* ]] || fail "$package: Depends lacks $library ($depends)"
  done
  # What builds and tests the project is no business of the installed program.
  for library in libgtest libgmock libbenchmark xvfb xdotool dbus-x11 appstream lintian; do
    [[ "$depends" != *"$library"* ]] || fail "$package: Depends names the test tool $library"
  done

  # The application icon in bitmap sizes beside the SVG.
  local app_icons="" size
  for size in 16 22 24 32 48 64 128 256 512; do
    app_icons+=" ./usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"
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
    "./usr/share/man/man1/$package.1.gz" $app_icons $extra_files | sort)
  actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
  [ "$expected" = "$actual" ] || fail "$package: files differ from the expected list:
$(diff <(echo "$expected") <(echo "$actual") || true)"

  local unpacked="$work/unpacked-$package"
  dpkg-deb -x "$deb" "$unpacked"
  local sections
  sections=$(readelf -SW "$unpacked/usr/bin/$package")
  if grep -qE '\.debug_info|\.symtab' <<<"$sections"; then
    fail "$package: /usr/bin/$package is not stripped"
  fi
  if grep -qE ' \.(comment|note) ' <<<"$sections"; then
    fail "$package: /usr/bin/$package keeps its .comment or .note section"
  fi
  # The man page is readable in a defined locale, and its NAME line, which apropos and
  # whatis read whatever the locale, holds no troff escapes.
  local page="$unpacked/usr/share/man/man1/$package.1.gz"
  LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null | grep . &&
    fail "$package: the man page has formatting problems"
  [[ "$(LC_ALL=C lexgrog "$page")" == *": \"$package - "*[a-z]*'"' ]] &&
    [[ "$(LC_ALL=C lexgrog "$page")" != *[\\[]* ]] ||
    fail "$package: the man page's NAME line reads '$(LC_ALL=C lexgrog "$page")' in the C locale"
  # The release history is headed with the package's own name; the copyright file says
  # where the source is.
  [[ "$(zcat "$unpacked/usr/share/doc/$package/changelog.gz" | head -1)" == "$package ($version) "* ]] ||
    fail "$package: the changelog is not headed '$package ($version)'"
  grep -q '^Source: https://' "$unpacked/usr/share/doc/$package/copyright" ||
    fail "$package: the copyright file has no Source field"
  # The program inside answers for itself.
  [ "$("$unpacked/usr/bin/$package" --version | head -1)" = "$package $version" ] ||
    fail "$package: the packaged program does not report version $version"
}

# Pelio Menu also ships its status image as themed status icons (playing, paused, failed,
# reconnecting) in eight sizes and as SVG, and the AppStream metadata software centres show.
# Kestrum Stations has none: its entry is hidden from menus (it needs a station list).
status_icons=""
for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256 scalable; do
  extension=png
  [ "$size" = scalable ] && extension=svg
  for state in "" -paused -failed -reconnecting; do
    status_icons+=" ./usr/share/icons/hicolor/$size/status/cz.pelio.PelioMenu-status$state.$extension"
  done
done
check_package pelio-menu cz.pelio.PelioMenu \
  "$status_icons ./usr/share/metainfo/cz.pelio.PelioMenu.metainfo.xml"
check_package kestrum-stations cz.pelio.KestrumStations

# What a software centre shows: home page and bug tracker, captioned screenshots, the
# catalogs' domain, and the name and description in Czech as well.
metainfo="$work/unpacked-pelio-menu/usr/share/metainfo/cz.pelio.PelioMenu.metainfo.xml"
if [ -f "$metainfo" ]; then
  for want in '<url type="homepage">https://' '<url type="bugtracker">https://' \
    '<translation type="gettext">pelio-menu</translation>' '<name xml:lang="cs">' \
    '<p xml:lang="cs">' '<caption xml:lang="cs">'; do
    grep -qF "$want" "$metainfo" || fail "metainfo lacks $want"
  done
  [ "$(grep -c '<screenshot[ >]' "$metainfo")" -ge 2 ] || fail "metainfo has fewer than 2 screenshots"
  [ "$(grep -c '<image[ >]' "$metainfo")" = "$(grep -c '<caption>' "$metainfo")" ] ||
    fail "a screenshot in the metainfo has no caption"
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --strict --pedantic "$metainfo" >"$work/appstream.log" 2>&1 ||
      fail "appstreamcli rejects the metainfo: $(cat "$work/appstream.log")"
  fi
fi

if command -v lintian >/dev/null; then
  # Any tag fails, informational and pedantic ones included (hardening, stripping).
  report=$(lintian --allow-root -I -E --pedantic "$work"/*.deb 2>&1 || true)
  if [ -n "$report" ]; then
    echo "$report" >&2
    fail "lintian reports tags"
  fi
else
  echo "lintian is not installed; its check was skipped" >&2
fi

[ "$failures" -eq 0 ] || exit 1
echo "packages checked: $(cd "$work" && ls ./*.deb | tr '\n' ' ')"
