# fish completion for qv: the command words, the service sub-commands, the
# flags, and the ids of the installed background services (the systemd user
# units qv-<id>.service). Goes in ~/.config/fish/completions/.

# Whether the words after qv start with $argv.
function __qv_after
    set -l words (commandline -opc)
    set -e words[1]
    test (count $words) -ge (count $argv); or return 1
    for i in (seq (count $argv))
        test "$words[$i]" = "$argv[$i]"; or return 1
    end
end

# Whether the words before the one being completed, after qv, are $argv.
function __qv_at
    set -l words (commandline -opc)
    test (count $words) -eq (math (count $argv) + 1); and __qv_after $argv
end

# Whether the service's id comes next.
function __qv_wants_id
    __qv_at service status; or __qv_at service logs; or __qv_at service uninstall
    or __qv_at service remove
end

# The installed services' short ids; only the names qv gives its units.
function __qv_service_ids
    set -l config $XDG_CONFIG_HOME
    test -n "$config"; or set config ~/.config
    for unit in $config/systemd/user/qv-*.service
        string replace -rf '^.*/qv-([a-z0-9-]+)\.service$' '$1' -- $unit
    end
end

complete -c qv -f
complete -c qv -n '__qv_at' -a login -d 'sign in (token from the dashboard)'
complete -c qv -n '__qv_at' -a http -d 'start a tunnel'
complete -c qv -n '__qv_at' -a service -d 'run tunnels in the background'
complete -c qv -n '__qv_at' -a status -d 'account, plan and usage'
complete -c qv -n '__qv_at' -a doctor -d 'check each link from here to a working URL'
complete -c qv -n '__qv_after doctor' -l json -d 'one JSON document'
complete -c qv -n '__qv_at' -a version -d 'print the version'
complete -c qv -n '__qv_at' -a help -d 'print the usage text'
complete -c qv -n '__qv_after login' -l host -x -d 'quorvelane URL'
complete -c qv -n '__qv_after http' -l name -x -d 'one of your reserved names'
complete -c qv -n '__qv_after http' -l inspect -d 'record the requests and show them at a local address'
complete -c qv -n '__qv_after http' -l inspect-addr -x -d 'where the inspector listens, a loopback HOST:PORT'
complete -c qv -n '__qv_at service' -a install -d 'install a tunnel as a background service'
complete -c qv -n '__qv_at service' -a list -d 'list the installed services'
complete -c qv -n '__qv_at service' -a status -d 'show whether a service runs'
complete -c qv -n '__qv_at service' -a logs -d 'follow the log of a service'
complete -c qv -n '__qv_at service' -a uninstall -d 'stop and remove a service'
complete -c qv -n '__qv_after service install' -l name -x -d 'one of your reserved names'
complete -c qv -n '__qv_wants_id' -a '(__qv_service_ids)' -d 'installed service'
