# Bash completion of duradu and vazazeva: the options, then the file names. Installed
# under each program's name, where bash-completion looks for it; either name loads it
# for both.

# The options of the program that the command word names, as its --help lists them, one
# a line: the name, and the placeholder of its value if it takes one (FILE, DIR). Asked
# of the program itself, as bash-completion's _longopt does, so that the completion
# knows the options of the very program that will run.
_duradu_options() {
    local line pattern='^  (--[[:alnum:]-]+)( ([A-Z]+))?(  |$)'
    while IFS= read -r line; do
        [[ $line =~ $pattern ]] && printf '%s %s\n' "${BASH_REMATCH[1]}" "${BASH_REMATCH[3]}"
    done < <("$1" --help 2>/dev/null </dev/null)
}

# Options come first, each once, and only before "--" and the first name; --help and
# --version only as the first word, since they stand alone. The value of an option is
# the next word, or "=" and the word after it ("=" breaks words): a directory for DIR,
# otherwise a file name. Everywhere else a file name is wanted: no reply leaves it to
# the shell's own completion of file names (-o default), which quotes them as it must.
_duradu_complete() {
    local cur=${COMP_WORDS[COMP_CWORD]} word name kind given=" " i=1
    local -a offered=()
    local -A value_of=()
    COMPREPLY=()
    # A name where an option may stand: the program need not be asked.
    if [[ $cur != -* ]] && { ((COMP_CWORD == 1)) || [[ ${COMP_WORDS[1]} != -* ]]; }; then return; fi
    while read -r name kind; do
        offered+=("$name")
        value_of[$name]=$kind
    done < <(_duradu_options "$1")
    while ((i < COMP_CWORD)); do
        word=${COMP_WORDS[i]}
        case $word in
        -- | --help | --version) return ;;
        --*)
            given+="${word%%=*} "
            kind=${value_of[$word]-}
            if [[ -n $kind ]]; then
                if [[ ${COMP_WORDS[i + 1]} == = ]]; then ((i += 2)); else ((i += 1)); fi
                if ((i == COMP_CWORD)) && [[ $kind == DIR ]]; then
                    compopt -o filenames +o default +o bashdefault 2>/dev/null
                    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
                    return
                fi
            fi
            ;;
        *) return ;;
        esac
        ((i += 1))
    done
    ((i == COMP_CWORD)) && [[ $cur == -* ]] || return
    ((COMP_CWORD == 1)) && offered+=(--help --version)
    for name in "${offered[@]}"; do
        if [[ $name == "$cur"* && $given != *" $name "* ]]; then COMPREPLY+=("$name"); fi
    done
}

complete -o bashdefault -o default -F _duradu_complete duradu vazazeva
