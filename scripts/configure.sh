# Sourced by the scripts that build through a preset. configure_quietly PRESET DIR
# configures PRESET from the source tree $root into DIR (the preset's binary
# directory), keeping cmake's output in DIR/configure.log and showing it only when
# configuring fails, which ends the script.
configure_quietly() {
    mkdir -p "$2"
    (cd "$root" && cmake --preset "$1") >"$2/configure.log" 2>&1 || {
        cat "$2/configure.log" >&2
        exit 1
    }
}
