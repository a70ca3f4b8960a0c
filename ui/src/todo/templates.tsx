// The template shelf on the page: the Find view's row of buttons that each make a dated copy, and
// the Settings card that adds and removes templates. Both show the Find store's `templates`.
import { FilePlus } from 'lucide-react';
import { useAppStore } from '../frame/appStore';
import { api } from '../frame/commands';
import { useFindStore } from '../find/store';

export async function copyFromTemplate(id: number, name: string): Promise<void> {
  let opened: boolean;
  try {
    ({ opened } = await api.useTemplate(id));
  } catch (failure) {
    useAppStore.getState().fail(failure);
    return;
  }
  const text = `A fresh copy of ${name} is in School Files.`;
  useAppStore.getState().toast(opened ? text : `${text} Kelbo could not open it; open it from Find.`);
  await useFindStore.getState().refresh();
}

export async function addTemplateFromPicker(): Promise<void> {
  const { fail, toast } = useAppStore.getState();
  try {
    const path = await api.pickFile();
    if (path === null) return;
    await api.addTemplate(path);
  } catch (failure) {
    fail(failure);
    return;
  }
  await useFindStore.getState().loadTemplates();
  toast('Added to the template shelf.');
}

async function removeTemplate(id: number): Promise<void> {
  try {
    await api.removeTemplate(id);
  } catch (failure) {
    useAppStore.getState().fail(failure);
    return;
  }
  await useFindStore.getState().loadTemplates();
}

/** The folder that holds the file, by the path's second-to-last piece. */
export function holdingFolderText(path: string): string {
  const pieces = path.split(/[\\/]/);
  const folder = pieces.length < 2 ? '' : pieces[pieces.length - 2];
  return folder === '' ? 'in its folder' : `in ${folder}`;
}

export function TemplateShelf() {
  const templates = useFindStore((state) => state.templates);
  if (templates.length === 0) return null;
  return (
    <section className="section shelf-section" data-testid="templates" aria-label="Templates">
      <h2 className="card-title">New from a template</h2>
      <div className="shelf">
        {templates.map((template) => (
          <button
            type="button"
            className="button"
            key={template.id}
            disabled={template.missing}
            title={template.missing ? 'The template file is missing' : `Make a fresh copy of ${template.name}`}
            onClick={() => void copyFromTemplate(template.id, template.name)}
          >
            <FilePlus size={18} aria-hidden="true" />
            {template.name}
          </button>
        ))}
      </div>
    </section>
  );
}

export function TemplatesCard() {
  const templates = useFindStore((state) => state.templates);
  return (
    <section className="card settings-list" aria-labelledby="templates-title">
      <h2 className="card-title" id="templates-title">
        Templates
      </h2>
      <p className="field-note">Master files that are copied, never edited. Clicking one on the Find screen makes a dated copy.</p>
      {templates.map((template) => (
        <div className="toggle" data-testid="template-row" key={template.id}>
          <div className="toggle-text">
            <span>{template.name}</span>
            <span className="toggle-note" title={template.path}>
              {template.missing ? 'The file is missing' : holdingFolderText(template.path)}
            </span>
          </div>
          <button type="button" className="button button-subtle" onClick={() => void removeTemplate(template.id)}>
            Remove
          </button>
        </div>
      ))}
      <button type="button" className="button align-start" data-testid="add-template" onClick={() => void addTemplateFromPicker()}>
        Choose a file to add
      </button>
    </section>
  );
}
