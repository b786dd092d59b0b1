#!/bin/sh
# Runs a command in a network namespace of its own with only loopback up, so
# that tests which start the service on its fixed port can run side by side.
# Needs the right to create namespaces (root, as in CI).
exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' netns-run "$@"
