#!/usr/bin/zsh -f
# complete.zsh FOLDER DIR LINE: prints the words zsh's completion offers for
# the command line LINE, typed in DIR, one a line, with the completion
# functions of FOLDER before the system's. An interactive zsh of its own, in a
# pseudo-terminal, is sent LINE and a Tab as a person at its prompt would
# type them; compadd there prints each word it is given that matches what was
# typed (compadd -O), and the shell ends once the completion has run.
zmodload zsh/zpty || exit 2
local setup=$(mktemp) line
trap 'rm -f $setup' EXIT
cat >$setup <<SETUP
PS1=''
cd ${(q)2} || exit 1
fpath=(${(q)1} \$fpath)
autoload -U compinit && compinit -u -D
compadd() {
  # A call that only asks which words match is compadd's own.
  if (( \${@[(I)-[OAD]]} )); then builtin compadd "\$@"; return; fi
  local -a found
  builtin compadd -O found "\$@"
  (( \$#found )) && print -rl -- '<offer>'\${^found}
  builtin compadd "\$@"
}
_kml2csv_test_done() { print -r -- '<done>'; exit }
comppostfuncs=(_kml2csv_test_done)
print -r -- '<ready>'
SETUP
zpty shell zsh -f -i
zpty -w shell "source ${(q)setup}"
while zpty -r shell line; do [[ $line == *'<ready>'* ]] && break; done
zpty -w -n shell "$3"$'\t'
local done=0
while zpty -r shell line; do
  line=${${line%$'\n'}%$'\r'}
  # What the terminal echoes and redraws comes before the mark.
  [[ $line == *'<offer>'* ]] && print -r -- ${line#*'<offer>'}
  [[ $line == *'<done>'* ]] && { done=1; break }
done
zpty -d shell
(( done )) || { print -u2 'complete.zsh: the completion did not end'; exit 1 }
