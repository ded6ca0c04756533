#!/bin/sh
# The render kernel's variant files are built with their own instruction sets. Each may define one external
# symbol, its entry point: any other (an inline function from a header, emitted out of line when not inlined)
# could be picked by the linker for every caller, and run AVX2 code on a processor without it.
# Arguments: the object files of the routes library.
status=0
for object in "$@"; do
    case "$object" in
        *RenderSse2.cpp.o | *RenderAvx2.cpp.o) ;;
        *) continue ;;
    esac
    extra=$(nm --defined-only --extern-only -C "$object" |
        grep -v -e 'quavella::detail::render\(Sse2\|Avx2\)(' -e 'DW\.ref\.__gxx_personality_v0')
    if [ -n "$extra" ]; then
        echo "$(basename "$object") defines more than its entry point:"
        echo "$extra"
        status=1
    fi
done
exit $status
