#!/bin/sh
# Doxygen's input filter (docs/Doxyfile.in). Doxygen filters only what it parses: source pages
# show each file as written.
# - A test source enters the reference as a file page in the Tests topic, described by its
#   opening comment, and declares nothing there.
# - A page's links to test sources (../tests/DIR/FILE.cpp, which work where the Markdown is read
#   in the repository) become references to those file pages; one that names no test file fails
#   the build as an unresolved reference.
case "$1" in
  *.md) sed -E 's#\]\(\.\./tests/([A-Za-z0-9_/]+\.cpp)\)#](@ref \1)#g' "$1" ;;
  *)
    printf '/** \\file\n    \\ingroup tests\n'
    sed -n '/^\/\//!q; s#^// \{0,1\}#    #p' "$1"
    printf '*/\n'
    ;;
esac
