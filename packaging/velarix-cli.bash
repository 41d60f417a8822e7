# bash completion for velarix-cli: its commands, their options, the profile
# descriptions and categories that "velarix-cli profiles" lists, and files.

# Adds the lines of standard input that begin with $1 to COMPREPLY, as they
# are: a profile's description is matched as text, never expanded.
_velarix_cli_matching() {
    local line
    while IFS= read -r line; do
        [[ -n $line && $line == "$1"* ]] && COMPREPLY+=("$line")
    done
}

_velarix_cli() {
    local cur prev words cword
    _init_completion || return

    local command=${words[1]-}
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W 'profiles probe gensig convert detect help --help --version' -- "$cur"))
        return
    fi

    # The word being typed, without the quote it opens or the backslashes
    # that escape its spaces, as "velarix-cli profiles" prints it.
    local typed=$cur
    case $typed in
        \"* | \'*) typed=${typed:1} ;;
        *) typed=${typed//\\/} ;;
    esac

    case $prev in
        --profile)
            # Quoted for the command line as file names are.
            compopt -o filenames
            _velarix_cli_matching "$typed" < <("$1" profiles 2>/dev/null | cut -f3)
            return
            ;;
        --category)
            compopt -o filenames
            _velarix_cli_matching "$typed" < <("$1" profiles 2>/dev/null | cut -f2 | sort -u)
            return
            ;;
        --watermark)
            _filedir sig
            return
            ;;
        --logo)
            _filedir png
            return
            ;;
        --font)
            _filedir '@(ttf|otf|ttc|pfb)'
            return
            ;;
        --subtitles)
            _filedir '@(srt|ass|ssa|sub|txt)'
            return
            ;;
        --text | --alpha | --gamma | --logo-pos | --text-pos | --font-size | --font-color | \
            --codepage | --rotate | --box | --threads | --threshold)
            # a value of the user's own
            return
            ;;
    esac

    local options
    case $command in
        profiles) options='--category --help' ;;
        probe) options='--help' ;;
        gensig) options='--text --alpha --gamma --help' ;;
        convert)
            options='--profile --copy --threads --watermark --logo --logo-pos --text --font
                     --text-pos --font-size --font-color --subtitles --codepage --vflip --hflip
                     --negate --rotate --box --help'
            ;;
        detect) options='--threshold --help' ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
        profiles) ;;
        gensig) _filedir sig ;;
        *) _filedir ;;
    esac
} &&
    complete -F _velarix_cli velarix-cli
