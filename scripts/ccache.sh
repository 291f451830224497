# Sourced by the build scripts after they set $root (the checkout): the
# compiler cache settings under which every clone of the project shares one
# cache, precompiled headers included. Sourced by hand, it takes the
# checkout it lies in.
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}
# Paths below the checkout are hashed relative to it: a second clone hits
# the first one's objects. Always this checkout, never one inherited.
export CCACHE_BASEDIR=$root
# A compile against a precompiled header is cached only when ccache may take
# the macros of the command line and __DATE__/__TIME__ in the header as they
# are, and the header just built (like every file of a fresh clone) counts as
# settled although it is newer than the compile's start.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# A miss is looked up by the headers the compiler itself lists (the build
# asks it for them anyway) instead of by a preprocessor run of its own: that
# run read every Qt header a file reaches once more, about a second and a
# half a test program, on every compile of a cold cache.
export CCACHE_DEPEND=${CCACHE_DEPEND:-1}
# A hit is checked by the hash of every header the compile read, the
# precompiled header (a few hundred megabytes) among them: hashing that again
# for each object took two of the two and a half seconds a cached test batch
# cost. The hashes are kept by file identity and times, made once a build.
export CCACHE_INODECACHE=${CCACHE_INODECACHE:-1}
