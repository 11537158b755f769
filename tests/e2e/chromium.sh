#!/bin/sh
# Debian's Chromium for the browser tests and the page benchmarks. Each new
# window (one per browser context) preloads the address bar's popups in a
# renderer of their own, which costs about as much as the page under test;
# they are turned off here. Chromium keeps only the last --disable-features it
# is given, and Playwright passes one of its own, so the names join that one.
off=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup,PreloadTopChromeWebUI
merged=
for arg do
  shift
  case $arg in
    --disable-features=*) arg="$arg,$off"; merged=1 ;;
  esac
  set -- "$@" "$arg"
done
[ -n "$merged" ] || set -- "$@" "--disable-features=$off"
exec /usr/lib/chromium/chromium "$@"
