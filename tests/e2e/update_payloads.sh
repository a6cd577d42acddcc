# What an update sends, as the build's loader code computes it (its
# update-plan tool, built with the native tests), never worked out again
# here. Sourced by both end-to-end libraries; $build is the build folder.

# update_plan [IMAGE CHECK [MAJOR.MINOR]]: the update's payloads in the order
# sent, one "ROLE HEX" line each ("block N HEX" for block N): the entry, the
# bootloader's version query, the blocks, the check, the version write, the
# version read back, the restart and the restarted firmware's version query.
# Without arguments: the image the build's loaders carry.
update_plan() {
  local tool=$build/native/tests/unit/loader/update-plan
  [ -x "$tool" ] || { echo "update_plan: no $tool: build the native tests first" >&2; return 2; }
  "$tool" "$@"
}

# update_payload ROLE: where that payload stands in an update of the carried
# image, counted from 1 as the virtual adapter counts what it received (its
# fault, drop and wait commands take these numbers). ROLE is one of
# update_plan's, "block N", first-block for "block 0" or last-block.
update_payload() {
  local role=$1 n
  [ "$role" != first-block ] || role="block 0"
  n=$(update_plan | awk -v role="$role" '
    { r = $0; sub(/ [^ ]*$/, "", r) }
    role == "last-block" && r ~ /^block / { last = NR }
    r == role { print NR; exit }
    END { if (last) print last }')
  [ -n "$n" ] || { echo "update_payload: no payload $1" >&2; return 2; }
  echo "$n"
}
