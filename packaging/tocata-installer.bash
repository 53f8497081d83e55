# bash completion for tocata-installer                       -*- shell-script -*-
# Installed as /usr/share/bash-completion/completions/tocata-installer; bash-completion loads it
# the first time the command is completed. The options are those `tocata-installer --help` lists.

_tocata_installer()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --dir)
            _filedir -d
            return
            ;;
        -s | --setup)
            # The installer file as downloaded ("name@ID.exe"); folders are offered on the way.
            _filedir exe
            return
            ;;
        --retries | -l | --channel | -c | --cfg | -j | --json | -a | --api)
            # A number, a channel name or an address: nothing to offer.
            return
            ;;
    esac

    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--silent --dir --game --no-shortcut --no-autorun
            --no-launch --retries --verbose --quiet --uninstall --purge -s --setup -l --channel -c --cfg -j --json -a --api
            --automation -h --help --version' -- "$cur"))
    fi
} &&
    complete -F _tocata_installer tocata-installer

# ex: filetype=sh
