// One file of a task's details: where it is, and open, show in folder and remove.
import { FolderOpen, X } from 'lucide-react';
import { useAppStore } from '../frame/appStore';
import { api } from '../frame/commands';
import { KindTile } from '../frame/KindTile';
import { whereText } from '../frame/places';
import type { TaskFile } from '../frame/types';
import { useTaskStore } from './store';

interface AttachedFileProps {
  taskId: number;
  file: TaskFile;
  roots: readonly string[];
}

function folderOf(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? path : path.slice(0, slash);
}

export function AttachedFile({ taskId, file, roots }: AttachedFileProps) {
  const detach = useTaskStore((state) => state.detach);
  const run = (action: () => Promise<unknown>) => {
    action().catch((failure: unknown) => useAppStore.getState().fail(failure));
  };
  return (
    <li className={`task-file${file.missing ? ' is-missing' : ''}`} data-testid="task-file">
      <KindTile kind={file.kind} extension={file.ext} />
      <span className="task-file-text">
        <span className="task-file-name" title={file.path}>
          {file.name}
        </span>
        <span className="task-file-place">
          {file.missing ? "Can't find this file. It may have been moved or deleted." : whereText(folderOf(file.path), roots)}
        </span>
      </span>
      {!file.missing && (
        <>
          <button type="button" className="button button-subtle" data-testid="task-file-open" onClick={() => run(() => api.open(file.path))}>
            Open
          </button>
          <button
            type="button"
            className="icon-button"
            aria-label={`Show ${file.name} in its folder`}
            title="Show in folder"
            onClick={() => run(() => api.reveal(file.path))}
          >
            <FolderOpen size={18} aria-hidden="true" />
          </button>
        </>
      )}
      <button
        type="button"
        className="icon-button"
        aria-label={`Remove ${file.name} from this task`}
        title="Remove from this task"
        data-testid="task-file-remove"
        onClick={() => void detach(taskId, file.path)}
      >
        <X size={18} aria-hidden="true" />
      </button>
    </li>
  );
}
