// The kind of a file at a glance: a line icon, and the tile at the left of file rows.
import { File, FileImage, FilePlay, FileSpreadsheet, FileText, FileType, Presentation } from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import { isProgram } from './places';

const kindIcons: Record<string, LucideIcon> = {
  word: FileText,
  pdf: FileType,
  excel: FileSpreadsheet,
  powerpoint: Presentation,
  images: FileImage,
  videos: FilePlay,
};

export function KindIcon({ kind, size = 24 }: { kind: string; size?: number }) {
  const Icon = Object.hasOwn(kindIcons, kind) ? kindIcons[kind] : File;
  return <Icon size={size} strokeWidth={1.75} aria-hidden="true" />;
}

/** "program" for programs and scripts (by extension, or by the index's program fact), else the
 *  extension cut to four characters. */
export function kindTileLabel(extension: string, program = false): string {
  if (program || isProgram(extension)) return 'program';
  return extension.replace(/^\./, '').slice(0, 4);
}

export function KindTile({ kind, extension, program = false }: { kind: string; extension: string; program?: boolean }) {
  const label = kindTileLabel(extension, program);
  return (
    <span className="kind-tile" aria-hidden="true">
      <KindIcon kind={kind} size={20} />
      {label !== '' && <span className={label === 'program' ? 'kind-label is-program' : 'kind-label'}>{label}</span>}
    </span>
  );
}
