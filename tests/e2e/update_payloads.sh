# update_payload NAME: where a payload stands in an update of the test image,
# counted from 1 as the virtual adapter counts what it received (its fault,
# drop and wait commands take these numbers). The update sends the entry
# sequence, the bootloader's version query, one write per block, the check,
# the version write, the version read back, the restart and the restarted
# firmware's version query. Sourced by both end-to-end libraries.
update_payload() {
  local image len blocks
  image=$(dirname "${BASH_SOURCE[0]}")/../../loader/firmware/test-image.bin
  len=$(stat -c %s "$image")
  blocks=$(( (len + 32) / 64 + 1 ))
  case $1 in
    entry) echo 1 ;;
    version-query) echo 2 ;;
    first-block) echo 3 ;;
    check) echo $((blocks + 3)) ;;
    version-write) echo $((blocks + 4)) ;;
    version-read-back) echo $((blocks + 5)) ;;
    restart) echo $((blocks + 6)) ;;
    firmware-query) echo $((blocks + 7)) ;;
    *) echo "update_payload: no payload $1" >&2; return 2 ;;
  esac
}
