# fish completion for quandrel-cli: the commands, then the options each command takes.
set -l commands replace find restore runs undo
complete -c quandrel-cli -f
complete -c quandrel-cli -n "not __fish_seen_subcommand_from $commands" -a replace -d 'Rewrite every matching file that holds the text'
complete -c quandrel-cli -n "not __fish_seen_subcommand_from $commands" -a find -d 'List every matching file that holds the text'
complete -c quandrel-cli -n "not __fish_seen_subcommand_from $commands" -a restore -d 'List, restore or delete the .mvk backups'
complete -c quandrel-cli -n "not __fish_seen_subcommand_from $commands" -a runs -d 'List the Replace runs kept for undo'
complete -c quandrel-cli -n "not __fish_seen_subcommand_from $commands" -a undo -d 'Take back a Replace run'
complete -c quandrel-cli -n "not __fish_seen_subcommand_from $commands" -l help -d 'Show the help'
complete -c quandrel-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the version'

set -l text "__fish_seen_subcommand_from replace find"
set -l walk "__fish_seen_subcommand_from replace find restore"
set -l any "__fish_seen_subcommand_from $commands"
complete -c quandrel-cli -n $walk -l folder -x -a '(__fish_complete_directories)' -d 'Folder to work in'
complete -c quandrel-cli -n $text -l format -x -a '"*.txt" "*.*" "*.htm" "*.html" "*.xml" "*.ini" "*.c" "*.cpp" "*.h" "*.mvk"' -d 'File format'
complete -c quandrel-cli -n $text -l find -x -d 'Text to find'
complete -c quandrel-cli -n $text -l find-file -r -F -d 'Read the text to find from a file (- for standard input)'
complete -c quandrel-cli -n $text -s s -l case -d 'Match letter case'
complete -c quandrel-cli -n $text -s i -l ignore-case -d 'Letters in either case (the default)'
complete -c quandrel-cli -n $walk -l subfolders -d 'Walk the folders below too'
complete -c quandrel-cli -n $text -l encoding -x -a 'auto UTF-8 GBK GB18030 BIG5 CP932 CP949 EUC-JP' -d 'How each file is read'
complete -c quandrel-cli -n $any -l legacy -x -a 'GBK GB18030 BIG5 CP932 CP949 EUC-JP' -d 'The legacy code page'
complete -c quandrel-cli -n "__fish_seen_subcommand_from replace find restore undo" -l threads -x -d 'Files handled at once'
complete -c quandrel-cli -n $any -l json -d 'JSON lines'
complete -c quandrel-cli -n $walk -l only -r -F -d 'Take only the files listed (- for standard input)'
complete -c quandrel-cli -n $walk -l null -d 'NUL-separated paths'
complete -c quandrel-cli -n $text -l regex -d 'The text to find is a regular expression'
complete -c quandrel-cli -n '__fish_seen_subcommand_from replace' -l replace -x -d 'The replacement'
complete -c quandrel-cli -n '__fish_seen_subcommand_from replace' -l backup -d 'Keep a .mvk backup'
complete -c quandrel-cli -n '__fish_seen_subcommand_from replace' -l durable -d 'Wait until the disk holds every file'
complete -c quandrel-cli -n '__fish_seen_subcommand_from replace' -l crlf -d 'Write CR LF line ends'
complete -c quandrel-cli -n '__fish_seen_subcommand_from replace' -l keep-line-ends -d "Keep each file's line breaks (the default)"
complete -c quandrel-cli -n '__fish_seen_subcommand_from replace' -l preview -d 'Write nothing; print the changes as a diff'
complete -c quandrel-cli -n '__fish_seen_subcommand_from find' -s n -l lines -d 'Print every matching line'
complete -c quandrel-cli -n '__fish_seen_subcommand_from find' -s l -l files-with-matches -d 'Print the true paths only'
complete -c quandrel-cli -n '__fish_seen_subcommand_from find' -l count -d 'Count the matches of each file'
complete -c quandrel-cli -n '__fish_seen_subcommand_from find' -l color -x -a 'auto always never' -d 'Colour --lines'
complete -c quandrel-cli -n '__fish_seen_subcommand_from restore' -l restore -d 'Copy each backup back over its file'
complete -c quandrel-cli -n '__fish_seen_subcommand_from restore' -l delete -d 'Delete the backups afterwards'
