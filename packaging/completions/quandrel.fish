# fish completion for quandrel: one folder, or an option.
complete -c quandrel -f -a '(__fish_complete_directories)'
complete -c quandrel -s h -l help -d 'Show the help and exit'
complete -c quandrel -l version -d 'Show the version and exit'
