# bash completion for quandrel-cli: the commands, then the options each command takes, and the
# values of the options that take one.

_quandrel_cli_options()
{
    local common_text="--folder --format --find --find-file -s --case -i --ignore-case --subfolders
        --encoding --legacy --threads --json --only --null --regex -w --word --exclude --include-vcs --gitignore
        --no-hidden"
    case $1 in
    replace) echo "$common_text --replace --backup --durable --crlf --keep-line-ends --preview --no-undo --no-claim" ;;
    find) echo "$common_text -n --lines -l --files-with-matches --count --color=" ;;
    restore) echo "--folder --restore --delete --subfolders --legacy --threads --json --only --null --exclude
        --include-vcs --gitignore --no-hidden --no-claim" ;;
    runs) echo "--json --legacy --delete --delete-all" ;;
    undo) echo "--json --legacy --threads --no-claim" ;;
    esac
}

_quandrel_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        replace | find | restore | runs | undo)
            command=${COMP_WORDS[i]}
            break
            ;;
        esac
    done
    # --color=WHEN: bash splits the word at "=".
    if [[ $prev == = && ${COMP_WORDS[COMP_CWORD - 2]} == --color ]]; then
        COMPREPLY=($(compgen -W "auto always never" -- "$cur"))
        return
    fi
    if [[ $cur == --color=* ]]; then
        COMPREPLY=($(compgen -P --color= -W "auto always never" -- "${cur#--color=}"))
        return
    fi
    case $prev in
    --folder)
        COMPREPLY=($(compgen -d -- "$cur"))
        return
        ;;
    --only | --find-file)
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    --format)
        COMPREPLY=($(compgen -W "'*.txt' '*.*' '*.htm' '*.html' '*.xml' '*.ini' '*.c' '*.cpp' '*.h' '*.mvk'" -- "$cur"))
        return
        ;;
    --encoding)
        COMPREPLY=($(compgen -W "auto UTF-8 GBK GB18030 BIG5 CP932 CP949 EUC-JP" -- "$cur"))
        return
        ;;
    --legacy)
        COMPREPLY=($(compgen -W "GBK GB18030 BIG5 CP932 CP949 EUC-JP" -- "$cur"))
        return
        ;;
    --find | --replace | --threads)
        return
        ;;
    esac
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "replace find restore runs undo --help --version" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -W "$(_quandrel_cli_options "$command")" -- "$cur"))
    [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
    return 0
}

complete -F _quandrel_cli quandrel-cli
