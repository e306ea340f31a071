#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo, as the desktops' own tools read them.
set -euo pipefail
dir="$1"
desktop-file-validate "$dir/org.quillmere.Quillmere.desktop"
appstreamcli validate --no-net "$dir/org.quillmere.Quillmere.metainfo.xml"
echo "desktop files valid"
