# Bash completion of duradu and vazazeva: the options, then the two file names.
# Installed under each program's name, where bash-completion looks for it; either name
# loads it for both.

# The options each program takes, those its --help lists.
_duradu_options() {
    case ${1##*/} in
    duradu) echo --password-file --confirm --quiet --no-clobber ;;
    vazazeva) echo --password-file --quiet --no-clobber ;;
    esac
}

# Options come first, each once, and only before "--" and the first name; --help and
# --version only as the first word, since they stand alone. Everywhere else a file name
# is wanted, the value of --password-file too: no reply leaves it to the shell's own
# completion of file names (-o default), which quotes them as it must.
_duradu_complete() {
    local cur=${COMP_WORDS[COMP_CWORD]} word given=" " option offered i=1
    COMPREPLY=()
    while ((i < COMP_CWORD)); do
        word=${COMP_WORDS[i]}
        case $word in
        -- | --help | --version) return ;;
        --password-file)
            given+="$word "
            # Its value is the next word, or "=" and the word after it ("=" breaks words).
            if [[ ${COMP_WORDS[i + 1]} == = ]]; then ((i += 2)); else ((i += 1)); fi
            ;;
        --*) given+="${word%%=*} " ;;
        *) return ;;
        esac
        ((i += 1))
    done
    ((i == COMP_CWORD)) && [[ $cur == -* ]] || return
    offered=$(_duradu_options "$1")
    ((COMP_CWORD == 1)) && offered+=" --help --version"
    for option in $offered; do
        if [[ $option == "$cur"* && $given != *" $option "* ]]; then COMPREPLY+=("$option"); fi
    done
}

complete -o bashdefault -o default -F _duradu_complete duradu vazazeva
