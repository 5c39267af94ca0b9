#!/bin/sh
# The strip the package build uses: as dh_strip does, it also drops the .comment and .note
# sections (compiler idents), which serve nothing at run time.
exec strip --remove-section=.comment --remove-section=.note "$@"
