# SPDX-License-Identifier: MIT
# bash completion for vantix
_vantix() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
    fi
    local commands="scan capture generate convert decode help"
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local options
    case ${words[1]} in
        scan) options="--virtual --device --json --verbose --help --version" ;;
        capture) options="--virtual --device --mode --interval --clock-rate --analyzer --output --format --channels --range
            --samples --time --channels-enable --protocol-decoder --annotations --json --width --triggers
            --pre-trigger --timeout --verbose
            --help --version" ;;
        generate) options="--virtual --device --mode --generator --pattern --pattern-file --interval --once --continuous
            --duration --length --start --end --timeout --signal --from --range --dry-run --output --verify --verbose
            --help --version" ;;
        convert) options="--output --format --channels --range --samples --time --channels-enable --width
            --verbose --help --version" ;;
        decode) options="--protocol-decoder --list-decoders --annotations --json --verbose --help --version" ;;
        help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
        *) return ;;
    esac
    case $prev in
        -o | --output | --pattern-file | --from) _vantix_files; return ;;
        -f | --format) COMPREPLY=($(compgen -W "sr vcd csv bin png ascii" -- "$cur")); return ;;
        -i | --interval) COMPREPLY=($(compgen -W "5ns 10ns 25ns 50ns 100ns 250ns 500ns auto" -- "$cur")); return ;;
        --mode)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W $'200MHz 8ch 32Kbit\n200MHz 8ch 256Kbit\n100MHz 16ch 32Kbit\n100MHz 16ch 256Kbit
extclock 16ch 32Kbit\nextclock 16ch 256Kbit\n100MHz 16ch 1Kbit\n100MHz 8ch 2Kbit\n66.6MHz 16ch 1Kbit
66.6MHz 8ch 2Kbit\n50MHz 16ch 1Kbit\n50MHz 8ch 2Kbit\ngenerator 8ch 32Kbit\nloopback' -- "$cur"))
            COMPREPLY=("${COMPREPLY[@]// /\\ }")
            return ;;
        -P | --protocol-decoder)
            [[ ${words[1]} == generate ]] && _vantix_files && return
            local folder=/usr/share/libsigrokdecode/decoders
            [[ -d $folder ]] && COMPREPLY=($(compgen -W "$(ls "$folder")" -- "$cur"))
            return ;;
        -a | --analyzer | --generator) COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur")); return ;;
        -l | --length) COMPREPLY=($(compgen -W "32 64 128 256" -- "$cur")); return ;;
        -c | --channels | -C | --channels-enable | -r | --range | --samples | --time | --clock-rate | -A | \
            --annotations | -w | --width | --timeout | -p | --pattern | -d | --duration | --start | --end | --device)
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ ${words[1]} == convert || ${words[1]} == decode ]]; then
        _vantix_files
    fi
}
_vantix_files() {
    if declare -F _filedir >/dev/null; then _filedir; else COMPREPLY=($(compgen -f -- "$cur")); fi
}
complete -F _vantix vantix
