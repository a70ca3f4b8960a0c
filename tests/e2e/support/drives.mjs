// A drive of its own for a test: an ext4 image on a loop device, mounted and unmounted as a stick
// is plugged in and taken out. Needs root.
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export function loopDrive(folder, megabytes = 16) {
  const image = join(folder, 'drive.img');
  writeFileSync(image, '');
  execFileSync('truncate', ['-s', `${megabytes}M`, image]);
  execFileSync('mkfs.ext4', ['-q', '-F', image]);
  const device = execFileSync('losetup', ['-f', '--show', image], { encoding: 'utf8' }).trim();
  let mountedAt = null;
  return {
    plugIn(at) {
      mkdirSync(at, { recursive: true });
      execFileSync('mount', ['-t', 'ext4', device, at]);
      mountedAt = at;
    },
    takeOut() {
      execFileSync('umount', [mountedAt]);
      mountedAt = null;
    },
    remove() {
      if (mountedAt) execFileSync('umount', ['-l', mountedAt]);
      execFileSync('losetup', ['-d', device]);
      rmSync(image, { force: true });
    },
  };
}
