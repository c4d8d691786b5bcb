# Prints, for each command line given, the line, "|" and the matches zsh's
# completion offers at its end, in the order added, separated by spaces. Usage:
#   zsh -f zsh_completions.zsh FUNCTION_DIR LINE...
# An interactive zsh in a pseudo-terminal completes each line with Tab; a
# compadd that also records what it adds reports the matches.
zmodload zsh/zpty
matches=$(mktemp)
zpty shell zsh -f -i
zpty -w shell "PS1=; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
# The calls with -O, -A or -D only filter for the completion functions; the
# others add matches.
zpty -w shell "compadd() {
  if (( \${@[(I)-[OAD]]} )); then builtin compadd \"\$@\"; return; fi
  local -a added
  builtin compadd -A added \"\$@\"
  print -rl -- \$added >>${(q)matches}
  builtin compadd \"\$@\"
}"
# Run once a completion has ended, whatever it found: input typed ahead of
# its end could cut it short.
zpty -w shell "record_end() { print -r -- '#end' >>${(q)matches} }"
# Waits until the shell has read everything written so far: its output then
# holds the mark it prints (the echo of the command itself spells it apart).
sync_shell() {
  zpty -w shell $'\x15'"print -r -- DONE''MARK"
  zpty -r shell _ '*DONEMARK*'
}
# Waits (at most 10 s) until the completion under way has ended.
await_end() {
  local tries=1000
  until [[ -s $matches && "$(<$matches)" == *'#end' ]] || (( --tries == 0 )); do sleep 0.01; done
}
sync_shell
for line in "${@:2}"; do
  : >$matches
  zpty -w shell "comppostfuncs=(record_end)"
  sync_shell
  zpty -w -n shell "$line"$'\t'
  await_end
  sync_shell
  print -r -- "$line|${(j: :)${(@)${(f)"$(<$matches)"}:#\#end}}"
done
zpty -d shell
rm -f $matches
