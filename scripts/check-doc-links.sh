#!/usr/bin/env bash
# Every relative link and image in README.md and docs/*.md points at a file
# that exists; a link to a heading of a Markdown file ("file.md#anchor", or
# "#anchor" in the same file) points at a heading that file has, by the
# anchors GitHub gives headings. Links with a scheme (https:, mailto:) are not
# followed. Code (fenced blocks and `spans`) is not read as links.
# Usage: scripts/check-doc-links.sh [checkout]   (exit 1 names every broken link)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"
# Lowercasing and letter classes must know "ü" and "ß" as letters.
export LC_ALL=C.UTF-8

# A heading's anchor as GitHub makes it: lowercase, every character but
# letters, digits, blanks, "-" and "_" dropped, blanks as "-".
slug() {
  local s="${1,,}"
  s=$(printf '%s' "$s" | sed -E 's/[^[:alnum:] _-]//g; s/ /-/g')
  printf '%s' "$s"
}

# The lines of a Markdown file outside fenced code blocks, as "number<TAB>text".
prose() {
  awk '/^[[:space:]]*```/ { fenced = !fenced; next } !fenced { printf "%d\t%s\n", NR, $0 }' "$1"
}

# The anchors of a Markdown file's headings, one a line (a repeated heading's
# later anchors end in -1, -2, ...).
anchors() {
  local line text a
  declare -A seen=()
  while IFS=$'\t' read -r _ line; do
    [[ "$line" =~ ^#{1,6}[[:space:]]+(.*)$ ]] || continue
    text="${BASH_REMATCH[1]}"
    a=$(slug "$text")
    if [ -n "${seen[$a]+x}" ]; then
      seen[$a]=$((seen[$a] + 1))
      printf '%s-%d\n' "$a" "${seen[$a]}"
    else
      seen[$a]=0
      printf '%s\n' "$a"
    fi
  done < <(prose "$1")
}

files=(README.md)
for f in docs/*.md; do [ -e "$f" ] && files+=("$f"); done

# The anchors of each Markdown file a link names, read once.
declare -A anchors_of=()
has_anchor() {
  [ -n "${anchors_of[$1]+x}" ] || anchors_of[$1]=$'\n'"$(anchors "$1")"$'\n'
  [[ "${anchors_of[$1]}" == *$'\n'"$2"$'\n'* ]]
}

broken=0
checked=0
link='\]\(([^)[:space:]]+)( "[^"]*")?\)'
code='`[^`]*`'
for file in "${files[@]}"; do
  dir=$(dirname "$file")
  while IFS=$'\t' read -r number line; do
    # Code spans hold link-like text that is no link.
    while [[ "$line" =~ $code ]]; do line="${line/"${BASH_REMATCH[0]}"/}"; done
    while [[ "$line" =~ $link ]]; do
      target="${BASH_REMATCH[1]}"
      line="${line/"${BASH_REMATCH[0]}"/}"
      [[ "$target" =~ ^[A-Za-z][A-Za-z0-9+.-]*: ]] && continue
      checked=$((checked + 1))
      path="${target%%#*}"
      anchor=""
      [[ "$target" == *"#"* ]] && anchor="${target#*#}"
      if [ -z "$path" ]; then
        resolved="$file"
      else
        resolved="$dir/$path"
      fi
      if [ ! -e "$resolved" ]; then
        echo "$file:$number: $target: no such file ($resolved)"
        broken=$((broken + 1))
      elif [ -n "$anchor" ] && [[ "$resolved" == *.md ]] && ! has_anchor "$resolved" "$anchor"; then
        echo "$file:$number: $target: $resolved has no heading with the anchor #$anchor"
        broken=$((broken + 1))
      fi
    done
  done < <(prose "$file")
done

if [ "$broken" -gt 0 ]; then
  echo "$broken broken link(s) of $checked in ${#files[@]} files"
  exit 1
fi
echo "$checked links in ${#files[@]} files resolve"
