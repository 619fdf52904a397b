# bash completion for qv: the command words, the service sub-commands, the
# flags, and the ids of the installed background services (the systemd user
# units qv-<id>.service). Installed as
# /usr/share/bash-completion/completions/qv, or sourced from ~/.bashrc.

# Adds to COMPREPLY the ids of the installed services that start with $1:
# short ones (3000) unless $1 starts with qv-, then whole ones (qv-3000).
# Only the names qv gives its units count: nothing read from a file name is
# expanded or run.
_qv_service_ids() {
  local dir=${XDG_CONFIG_HOME:-$HOME/.config}/systemd/user
  local restore units unit id
  local -
  set +f
  restore=$(shopt -p nullglob failglob)
  shopt -s nullglob
  shopt -u failglob
  units=("$dir"/qv-*.service)
  eval "$restore"
  for unit in "${units[@]}"; do
    id=${unit##*/}
    id=${id%.service}
    [[ $id =~ ^qv-[a-z0-9-]+$ ]] || continue
    if [[ $1 != qv-* ]]; then id=${id#qv-}; fi
    if [[ $id == "$1"* ]]; then COMPREPLY+=("$id"); fi
  done
}

# Whether the words from index $1 up to the one being completed hold a
# positional word: one that is neither a flag nor the value of flag $2.
_qv_has_target() {
  local i
  for ((i = $1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      "--$2" | "-$2") ((i++)) ;;
      -*) ;;
      *) return 0 ;;
    esac
  done
  return 1
}

_qv() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local words=""
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    if [[ $cur == -* ]]; then
      words="-h --help -v --version"
    else
      words="login http service status doctor version help"
    fi
  else
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local start=2
    local command=${COMP_WORDS[1]}
    if [[ $command == service ]]; then
      command="service ${COMP_WORDS[2]}"
      start=3
      if ((COMP_CWORD == 2)); then command=service; fi
    fi
    case $command in
      login)
        # The flag comes before the token.
        if [[ $cur == -* ]] && ! _qv_has_target 2 host; then words="--host"; fi
        ;;
      http | "service install")
        if [[ $prev != --name && $prev != -name && $prev != --inspect-addr && $prev != -inspect-addr ]] &&
          { [[ $cur == -* ]] || _qv_has_target $start name; }; then
          words="--name"
          # Only the foreground tunnel has an inspector.
          if [[ $command == http ]]; then words="--name --inspect --inspect-addr"; fi
        fi
        ;;
      service) words="install list status logs uninstall" ;;
      "service status" | "service logs" | "service uninstall" | "service remove")
        if ((COMP_CWORD == 3)); then _qv_service_ids "$cur"; fi
        return 0
        ;;
    esac
  fi
  COMPREPLY=($(compgen -W "$words" -- "$cur"))
}

complete -F _qv qv
