// The sidebar: the views, the sliding indicator under the current one, and the choice between
// labels and the icon rail, remembered in local storage.
import { useLayoutEffect, useRef } from 'react';
import type { LucideIcon } from 'lucide-react';
import { BrushCleaning, ChevronLeft, ChevronRight, FolderOpen, History, ListChecks, Search, Settings } from 'lucide-react';
import { BrandMark } from './BrandMark';
import { useAppStore } from './appStore';
import type { ViewKey } from './appStore';
import { failureText } from './errors';

export interface NavItem {
  key: ViewKey;
  label: string;
  icon: LucideIcon;
  tour?: string;
  title?: string;
}

export const navItems: NavItem[] = [
  { key: 'find', label: 'Find', icon: Search },
  { key: 'todo', label: 'To do', icon: ListChecks, tour: 'nav-todo' },
  { key: 'cleanup', label: 'Clean up', icon: BrushCleaning, tour: 'nav-cleanup' },
  { key: 'activity', label: 'Activity', icon: History, tour: 'nav-activity' },
];

const foldersItem: NavItem = {
  key: 'folders',
  label: 'Sorted folders',
  icon: FolderOpen,
  title: 'See all the files Kelbo filed in School Files',
};

const settingsItem: NavItem = { key: 'settings', label: 'Settings', icon: Settings };

export const sidebarKey = 'kelbo.sidebar.collapsed';

/** Only "1" collapses; anything else, nothing, or storage that cannot be read gives labels. */
export function readSidebarCollapsed(): boolean {
  try {
    return localStorage.getItem(sidebarKey) === '1';
  } catch {
    return false;
  }
}

export function saveSidebarCollapsed(collapsed: boolean): void {
  try {
    localStorage.setItem(sidebarKey, collapsed ? '1' : '0');
  } catch (failure) {
    console.warn('Kelbo: could not remember the sidebar choice', failureText(failure));
  }
}

interface NavButtonProps {
  label: string;
  icon: LucideIcon;
  active: boolean;
  onClick: () => void;
  testId: string;
  tour?: string;
  title?: string;
  badge?: string;
}

export function NavButton({ label, icon: Icon, active, onClick, testId, tour, title, badge }: NavButtonProps) {
  return (
    <button
      type="button"
      className={active ? 'nav-button is-active' : 'nav-button'}
      aria-current={active ? 'page' : undefined}
      data-testid={testId}
      data-tour={tour}
      title={title ?? label}
      onClick={onClick}
    >
      <span className="nav-icon">
        <Icon size={20} aria-hidden="true" />
      </span>
      <span className="nav-label">{label}</span>
      {badge && <span className="nav-badge">{badge}</span>}
      {/* Painted in the active colours and clipped to the indicator as it slides past. */}
      <span className="nav-ink" aria-hidden="true">
        <span className="nav-icon">
          <Icon size={20} />
        </span>
        <span className="nav-label">{label}</span>
      </span>
    </button>
  );
}

/** Stores each button's place, and the current one's as the indicator's, on the sidebar. */
function placeIndicator(sidebar: HTMLElement): void {
  const buttons = [...sidebar.querySelectorAll<HTMLElement>('.nav-button')];
  for (const button of buttons) {
    button.style.setProperty('--item-y', `${button.offsetTop}px`);
    button.style.setProperty('--item-h', `${button.offsetHeight}px`);
  }
  const active = buttons.find((button) => button.classList.contains('is-active'));
  sidebar.dataset.tab = active ? 'on' : 'off';
  if (!active) return;
  sidebar.style.setProperty('--tab-y', `${active.offsetTop}px`);
  sidebar.style.setProperty('--tab-h', `${active.offsetHeight}px`);
  if (active === buttons[buttons.length - 1]) sidebar.scrollTop = sidebar.scrollHeight;
}

interface SidebarProps {
  collapsed: boolean;
  /** Shown as the icon rail (collapsed, or a narrow window). */
  rail: boolean;
  onToggle: () => void;
}

export function Sidebar({ collapsed, rail, onToggle }: SidebarProps) {
  const view = useAppStore((state) => state.view);
  const info = useAppStore((state) => state.info);
  const setView = useAppStore((state) => state.setView);
  const sidebarRef = useRef<HTMLElement>(null);

  useLayoutEffect(() => {
    const sidebar = sidebarRef.current;
    if (sidebar) placeIndicator(sidebar);
  }, [view, rail, info]);

  useLayoutEffect(() => {
    const sidebar = sidebarRef.current;
    if (!sidebar) return;
    // The indicator slides only from the second placement on.
    const frame = requestAnimationFrame(() => {
      sidebar.dataset.tabReady = 'true';
    });
    const observer = new ResizeObserver(() => placeIndicator(sidebar));
    observer.observe(sidebar);
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
    };
  }, []);

  const button = (item: NavItem, badge?: string) => (
    <NavButton
      key={item.key}
      label={item.label}
      icon={item.icon}
      active={view === item.key}
      onClick={() => setView(item.key)}
      testId={`nav-${item.key}`}
      tour={item.tour}
      title={item.title}
      badge={badge}
    />
  );
  const todoBadge = info !== null && !info.settings.todoSeen ? 'New' : undefined;
  const toggleText = collapsed ? 'Show menu names' : 'Hide menu names';
  const ToggleIcon = collapsed ? ChevronRight : ChevronLeft;

  return (
    <nav className="sidebar" aria-label="Main" data-testid="sidebar" data-tab="off" ref={sidebarRef}>
      <span className="nav-indicator" aria-hidden="true" data-testid="nav-indicator" />
      <div className="brand">
        <span className="brand-badge" aria-hidden="true">
          <BrandMark size={26} />
        </span>
        <span className="brand-name">Kelbo</span>
        <button
          type="button"
          className="sidebar-toggle"
          data-testid="sidebar-toggle"
          aria-label={toggleText}
          title={toggleText}
          aria-expanded={!collapsed}
          onClick={onToggle}
        >
          <ToggleIcon size={20} aria-hidden="true" />
        </button>
      </div>
      {navItems.map((item) => button(item, item.key === 'todo' ? todoBadge : undefined))}
      <hr className="nav-divider" />
      {button(foldersItem)}
      <span className="nav-spacer" />
      {button(settingsItem)}
    </nav>
  );
}
