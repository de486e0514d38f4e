#!/bin/sh
# Installs an unpacked update after the till has ended and starts it again.
#
#   apply_update.sh <pid> <source folder> <installation folder> <executable name> <update folder>
#
# The till starts it detached and ends itself. Paths only ever arrive as
# arguments. When the copy fails the installation is put back exactly as it
# was (files the new version added are removed, changed ones restored), the
# till is not started and the update folder stays for the support.

# Empties the installation and copies the backup into it: what the failed
# copy added goes, what it changed comes back.
restore() {
    [ -d "$install_dir" ] || return 1
    find "$install_dir" -mindepth 1 -maxdepth 1 -exec rm -rf {} + &&
        cp -a "$backup/." "$install_dir/"
}

main() {
    pid=$1
    source_dir=$2
    install_dir=$3
    exe=$4
    update_dir=$5
    poll=${VQ_UPDATE_POLL_SECONDS:-1}

    echo "Velquarin POS Update wird installiert..."
    while kill -0 "$pid" 2>/dev/null; do
        sleep "$poll"
    done

    backup="$update_dir/backup"
    if ! { rm -rf "$backup" && mkdir -p "$backup" && cp -a "$install_dir/." "$backup/"; }; then
        echo "Update fehlgeschlagen. Bitte Support kontaktieren." >&2
        exit 1
    fi
    if ! cp -a "$source_dir/." "$install_dir/"; then
        if ! restore; then
            echo "Wiederherstellung fehlgeschlagen: die alte Installation liegt in $backup" >&2
        fi
        echo "Update fehlgeschlagen. Bitte Support kontaktieren." >&2
        exit 1
    fi

    (cd "$install_dir" && exec "./$exe" </dev/null >/dev/null 2>&1) &
    rm -rf "$update_dir"
    exit 0
}

# The whole script is read before it runs: the update may replace this file.
main "$@"
