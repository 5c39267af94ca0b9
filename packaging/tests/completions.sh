#!/usr/bin/env bash
# completions.sh QUANDREL_CLI COMPLETIONS_DIR
# The shell completions against the program itself: for each command, bash offers exactly the
# options that quandrel-cli takes for it (an option it does not offer is refused as having no
# meaning there); every option of --help is in the zsh and fish files too; values complete.
set -euo pipefail
cli=$1 dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME=$scratch XDG_STATE_HOME=$scratch LC_ALL=C.UTF-8
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# shellcheck source=/dev/null
source "$dir/quandrel-cli.bash"
complete_words() { # the words of a command line, the last one being completed
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _quandrel_cli
  printf '%s\n' "${COMPREPLY[@]}"
}

# Every option --help names (long names, and the letters written beside them).
mapfile -t options < <("$cli" --help | grep -oE '^  (-[a-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+|^  -[a-z]' |
  sed 's/^  //' | grep -vx -e --help -e --version | sort -u)
((${#options[@]} > 20)) || fail "only ${#options[@]} options found in --help"

takes_value() {
  case $1 in
  --folder | --format | --find | --replace | --encoding | --legacy | --threads | --only | --find-file | --exclude) return 0 ;;
  esac
  return 1
}

for command in replace find restore runs undo; do
  offered=$(complete_words quandrel-cli "$command" -; complete_words quandrel-cli "$command" --)
  for option in "${options[@]}"; do
    args=("$command" "$option")
    [[ $option == --color ]] && args=("$command" --color=never)
    takes_value "$option" && args+=(/nonexistent)
    [[ $option == --threads ]] && args[2]=1
    err=$("$cli" "${args[@]}" 2>&1 >/dev/null </dev/null || true)
    refused=no
    [[ $err == *"has no meaning for $command"* ]] && refused=yes
    word=$option
    [[ $option == --color ]] && word=--color=
    if grep -qxF -- "$word" <<<"$offered"; then
      [[ $refused == yes ]] && fail "bash offers $option for $command, which refuses it"
    else
      [[ $refused == no ]] && fail "bash does not offer $option for $command, which takes it"
    fi
  done
done

# Values.
# bash splits "--color=" at the "=" (COMP_WORDBREAKS), unless told not to.
[[ $(complete_words quandrel-cli find --color = "" | sort | tr '\n' ' ') == "always auto never " ]] ||
  fail "--color= does not complete to auto, always, never"
[[ $(complete_words quandrel-cli find --color=a | sort | tr '\n' ' ') == "--color=always --color=auto " ]] ||
  fail "--color=a does not complete to --color=always, --color=auto"
mkdir -p "$scratch/tree/sub" && touch "$scratch/tree/file.txt"
[[ $(complete_words quandrel-cli find --folder "$scratch/tree/") == "$scratch/tree/sub" ]] ||
  fail "--folder completes other than the folders"
[[ $(complete_words quandrel-cli f) == find ]] || fail "the command does not complete"

# zsh and fish: every option named, and the files read by the shell itself where it is installed.
for file in _quandrel-cli quandrel-cli.fish; do
  for option in "${options[@]}"; do
    case $file:$option in
    *.fish:--*) grep -qE -- "-l ${option#--}( |\$)" "$dir/$file" || fail "$file lacks $option" ;;
    *.fish:-?) grep -qE -- "-s ${option#-} " "$dir/$file" || fail "$file lacks $option" ;;
    *) grep -qF -- "$option" "$dir/$file" || fail "$file lacks $option" ;;
    esac
  done
done
if command -v zsh >/dev/null; then
  zsh -n "$dir/_quandrel-cli" && zsh -n "$dir/_quandrel" || fail "zsh cannot read its completions"
else
  echo "zsh not installed: its files checked for the options only"
fi
if command -v fish >/dev/null; then
  fish -n "$dir/quandrel-cli.fish" && fish -n "$dir/quandrel.fish" || fail "fish cannot read its completions"
else
  echo "fish not installed: its files checked for the options only"
fi
bash -n "$dir/quandrel.bash" || fail "bash cannot read quandrel.bash"

((failures == 0)) || exit 1
echo "completions agree with quandrel-cli (${#options[@]} options)"
