#!/bin/sh
# Fails unless the module's dynamic symbol table defines exactly getLibDesc.
set -eu
defined=$(nm -D --defined-only "$1" | awk '{print $NF}' | sort)
echo "defined: $defined"
[ "$defined" = "getLibDesc" ]
