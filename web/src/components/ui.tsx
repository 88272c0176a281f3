// The small set of building blocks every surface shares, one file each under ui/; the look lives
// in styles/ (tokens first). Pages import from this index; the frame and the root import from the
// files themselves, since whatever the window's first load reaches through an index loads with
// it. The select and the tabs are imported from their own files (ui/Select, ui/Tabs) too.

export { Badge, type BadgeTone } from "./ui/Badge";
export { Button, IconButton, buttonClass, type ButtonKind, type ButtonSize } from "./ui/Button";
export { Card } from "./ui/Card";
export { Dialog } from "./ui/Dialog";
export { useConfirm, type ConfirmQuestion } from "./ui/Confirm";
export { EmptyState } from "./ui/EmptyState";
export { ErrorMessage, FailureDetails } from "./ui/ErrorMessage";
export { DateField } from "./ui/DateField";
export { Field, TextField, type FieldControlProps } from "./ui/Field";
export { FilePick } from "./ui/FilePick";
export { FormSection } from "./ui/FormSection";
export { GrowingTextarea } from "./ui/GrowingTextarea";
export { ListRow } from "./ui/ListRow";
export { Menu, MenuGroup, MenuItem, MenuSeparator } from "./ui/Menu";
export { Banner, Notice, type NoticeTone } from "./ui/Notice";
export { OnboardingFrame, OnboardingSkeleton, PageFrame, PageSkeleton } from "./ui/PageFrame";
export { DeskPortrait } from "./ui/Portrait";
export { RadioChoices, type PickerProps } from "./ui/RadioChoices";
export { Skeleton, SkeletonCards, SkeletonRows } from "./ui/Skeleton";
export { Spinner } from "./ui/Spinner";
export { Table } from "./ui/Table";
export { Tooltip } from "./ui/Tooltip";
