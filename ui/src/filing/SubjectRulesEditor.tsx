// The subject folders of the placement rule, edited in Settings: one row per rule (folder and
// its words), saved when a field is left, a row removed, or the standard list put back.
import { Plus, RotateCcw, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useAppStore } from '../frame/appStore';
import { api } from '../frame/commands';
import type { SubjectRule } from '../frame/types';
import './filing.css';
import { rowsToRules, rulesToRows, subjectFolderProblem } from './subjectRules';
import type { RuleRow } from './subjectRules';

interface SubjectRulesEditorProps {
  saved: SubjectRule[];
  onSave: (rules: SubjectRule[]) => void;
  onError: (failure: unknown) => void;
}

export function SubjectRulesEditor({ saved, onSave, onError }: SubjectRulesEditorProps) {
  // Only the rules stored when the editor first shows count; later saves never reset the rows.
  const [rows, setRows] = useState<RuleRow[] | null>(() => (saved.length > 0 ? rulesToRows(saved) : null));
  const loadedOnce = useRef(false);

  useEffect(() => {
    if (rows !== null || loadedOnce.current) return;
    loadedOnce.current = true;
    api.defaultSubjectRules().then(
      (rules) => setRows(rulesToRows(rules)),
      (failure: unknown) => onError(failure),
    );
  }, [rows, onError]);

  if (rows === null) return <p className="field-note">Loading the subject list...</p>;

  const change = (index: number, field: keyof RuleRow, value: string) =>
    setRows(rows.map((row, i) => (i === index ? { ...row, [field]: value } : row)));
  // Nothing is saved while a folder name will not do: its sentence shows under it instead.
  const save = (next: RuleRow[]) => {
    if (next.every((row) => subjectFolderProblem(row.folder) === null)) onSave(rowsToRules(next));
  };
  const remove = (index: number) => {
    const rest = rows.filter((_, i) => i !== index);
    setRows(rest);
    save(rest);
  };
  const useStandardList = async () => {
    try {
      const rules = await api.defaultSubjectRules();
      setRows(rulesToRows(rules));
      onSave([]);
    } catch (failure) {
      onError(failure);
    }
  };

  return (
    <>
      <div className="settings-list rule-list" data-testid="subject-rules">
        {/* The two labels once, over their columns; each field also carries its own name. */}
        {rows.length > 0 && (
          <div className="rule-row rule-head" aria-hidden="true">
            <span className="field-label">Folder</span>
            <span className="field-label">Words in the file name, separated by commas</span>
          </div>
        )}
        {rows.map((row, i) => {
          const problem = subjectFolderProblem(row.folder);
          // Each field and button names its rule: the folder once typed, else the rule's place.
          const subject = row.folder.trim() || `subject ${i + 1}`;
          return (
            <div className="rule-row" data-testid="subject-rule" key={i}>
              <div className="field">
                <input
                  id={`rule-folder-${i}`}
                  aria-label={`Folder of subject ${i + 1}`}
                  aria-invalid={problem !== null}
                  aria-describedby={problem !== null ? `rule-folder-${i}-problem` : undefined}
                  value={row.folder}
                  onChange={(event) => change(i, 'folder', event.target.value)}
                  onBlur={() => save(rows)}
                />
                {problem !== null && (
                  <p className="field-error" id={`rule-folder-${i}-problem`} role="alert">
                    {problem}
                  </p>
                )}
              </div>
              <div className="field">
                <input
                  id={`rule-words-${i}`}
                  aria-label={`Words in the file name, separated by commas, for ${subject}`}
                  value={row.words}
                  onChange={(event) => change(i, 'words', event.target.value)}
                  onBlur={() => save(rows)}
                />
              </div>
              <button
                type="button"
                className="icon-button"
                aria-label={`Remove ${subject}`}
                title="Remove"
                onClick={() => remove(i)}
              >
                <X size={20} aria-hidden="true" />
              </button>
            </div>
          );
        })}
      </div>
      <div className="shelf">
        <button type="button" className="button" data-testid="add-subject" onClick={() => setRows([...rows, { folder: '', words: '' }])}>
          <Plus size={18} aria-hidden="true" />
          Add a subject
        </button>
        <button type="button" className="button button-quiet" onClick={() => void useStandardList()}>
          <RotateCcw size={18} aria-hidden="true" />
          Use the standard list
        </button>
      </div>
    </>
  );
}

/** The Settings card of the subject folders, saving through the application store. */
export function SubjectRulesCard({ saved }: { saved: SubjectRule[] }) {
  const saveSettings = useAppStore((state) => state.saveSettings);
  const fail = useAppStore((state) => state.fail);
  return (
    <section className="card settings-list" aria-labelledby="organize-title">
      <h2 className="card-title" id="organize-title">
        Organize: subject folders
      </h2>
      <p className="field-note">
        Clean up &gt; Organize puts a file in a subject folder when one of these words is in its name. The first match wins.
        Grades are read from the name on their own (Grade 7, G7, Baitang 7, Kinder).
      </p>
      <SubjectRulesEditor saved={saved} onSave={(subjectRules) => void saveSettings({ subjectRules })} onError={fail} />
    </section>
  );
}
