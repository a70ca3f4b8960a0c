// The subject folders of the placement rule, edited in Settings: one row per rule (folder and
// its words), saved when a field is left, a row removed, or the standard list put back.
import { Plus, RotateCcw, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useAppStore } from '../frame/appStore';
import { api } from '../frame/commands';
import type { SubjectRule } from '../frame/types';
import './filing.css';
import { rowsToRules, rulesToRows } from './subjectRules';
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
  const remove = (index: number) => {
    const rest = rows.filter((_, i) => i !== index);
    setRows(rest);
    onSave(rowsToRules(rest));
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
      <div className="settings-list" data-testid="subject-rules">
        {rows.map((row, i) => (
          <div className="rule-row" data-testid="subject-rule" key={i}>
            <label className="field" htmlFor={`rule-folder-${i}`}>
              <span className="field-label">Folder</span>
              <input
                id={`rule-folder-${i}`}
                aria-label={`Folder of subject ${i + 1}`}
                value={row.folder}
                onChange={(event) => change(i, 'folder', event.target.value)}
                onBlur={() => onSave(rowsToRules(rows))}
              />
            </label>
            <label className="field" htmlFor={`rule-words-${i}`}>
              <span className="field-label">Words in the file name, separated by commas</span>
              <input
                id={`rule-words-${i}`}
                aria-label={`Words in the file name, separated by commas, for ${row.folder.trim() || `subject ${i + 1}`}`}
                value={row.words}
                onChange={(event) => change(i, 'words', event.target.value)}
                onBlur={() => onSave(rowsToRules(rows))}
              />
            </label>
            <button
              type="button"
              className="icon-button"
              aria-label={`Remove ${row.folder.trim() || `subject ${i + 1}`}`}
              title="Remove"
              onClick={() => remove(i)}
            >
              <X size={20} aria-hidden="true" />
            </button>
          </div>
        ))}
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
