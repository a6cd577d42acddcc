/* A plugin for QEMU's user-mode emulator that counts the instructions the
 * emulated program executes, in all its threads, and writes the running
 * total to the file named by its argument out=FILE every 100 ms and when the
 * program exits (a reader takes it at the moments it wants; a program that
 * never exits still gives its figures):
 *   qemu-aarch64 -plugin libvelmar_qemu_insn.so,out=FILE PROGRAM...
 * The figures of velmard on an ARM board, where time under an emulator would
 * say nothing. The few entry points used are declared here from QEMU's
 * documented plugin interface (version 1, QEMU 7.2 and later). */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_info_t;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS };
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void *userdata);
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb *tb, qemu_plugin_vcpu_udata_cb_t cb,
                                          enum qemu_plugin_cb_flags flags, void *userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

static uint64_t executed;
static char out_path[4096];

/* Each translated block adds its instruction count each time it runs; the
 * program's threads run at once, hence the atomic add. */
static void block_ran(unsigned int vcpu_index, void *userdata) {
  (void)vcpu_index;
  __atomic_fetch_add(&executed, (uint64_t)(uintptr_t)userdata, __ATOMIC_RELAXED);
}

static void block_translated(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
  (void)id;
  qemu_plugin_register_vcpu_tb_exec_cb(tb, block_ran, QEMU_PLUGIN_CB_NO_REGS,
                                       (void *)(uintptr_t)qemu_plugin_tb_n_insns(tb));
}

/* The total, whole: written beside the file and renamed over it. */
static void write_total(void) {
  char next[sizeof out_path + 8];
  snprintf(next, sizeof next, "%s.next", out_path);
  FILE *f = fopen(next, "w");
  if (!f) return;
  fprintf(f, "%llu\n", (unsigned long long)__atomic_load_n(&executed, __ATOMIC_RELAXED));
  if (fclose(f) == 0) rename(next, out_path);
}

static void *writer(void *arg) {
  (void)arg;
  const struct timespec period = {0, 100 * 1000 * 1000};
  for (;;) {
    nanosleep(&period, NULL);
    write_total();
  }
  return NULL;
}

static void program_exited(qemu_plugin_id_t id, void *userdata) {
  (void)id;
  (void)userdata;
  write_total();
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const struct qemu_info_t *info,
                                                              int argc, char **argv) {
  (void)info;
  for (int i = 0; i < argc; ++i) {
    if (strncmp(argv[i], "out=", 4) == 0 && strlen(argv[i] + 4) < sizeof out_path) strcpy(out_path, argv[i] + 4);
  }
  if (out_path[0] == '\0') return -1;
  qemu_plugin_register_vcpu_tb_trans_cb(id, block_translated);
  qemu_plugin_register_atexit_cb(id, program_exited, NULL);
  pthread_t thread;
  if (pthread_create(&thread, NULL, writer, NULL) == 0) pthread_detach(thread);
  return 0;
}
